#include "shell/gtk/file_chooser.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace quillory::shell::gtk {

namespace {

// Where a file chooser starts: the folder asked for when it is there, else the user's documents
// folder (XDG_DOCUMENTS_DIR), else the home folder, never the program's working folder.
std::filesystem::path start_folder(const std::filesystem::path& asked) {
  std::error_code error;
  if (!asked.empty() && std::filesystem::is_directory(asked, error)) {
    return asked;
  }
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      documents != nullptr && std::filesystem::is_directory(documents, error)) {
    return documents;
  }
  return g_get_home_dir();
}

// A chooser kept inside a work area until it has been placed there once.
struct WorkAreaHold {
  GdkRectangle area;
  gulong handler = 0;
};

// Once a chooser's size is within the work area, moves it into the middle of that area if it lies
// partly outside, and then lets go, so that the person may move it anywhere afterwards.
gboolean keep_in_work_area(GtkWidget* widget, GdkEvent*, gpointer data) {
  const auto* hold = static_cast<const WorkAreaHold*>(data);
  const GdkRectangle area = hold->area;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
  if (frame.width > area.width || frame.height > area.height) {
    return FALSE;  // the size limit has not taken effect yet
  }
  if (frame.x < area.x || frame.y < area.y || frame.x + frame.width > area.x + area.width ||
      frame.y + frame.height > area.y + area.height) {
    gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
  }
  g_signal_handler_disconnect(widget, hold->handler);  // frees hold
  return FALSE;
}

// The toolkit's own chooser (the one shown where no desktop portal serves) sizes itself from the
// font, and can come out taller than the screen with its buttons out of reach: it is limited to
// nine tenths of the work area of the parent's monitor, and kept inside that area. A portal's
// chooser is another program's window, sized by that program.
void fit_choosers_into_work_area(GtkWindow* parent) {
  GdkWindow* parent_window = gtk_widget_get_window(GTK_WIDGET(parent));
  if (parent_window == nullptr) {
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(
      gdk_display_get_monitor_at_window(gdk_window_get_display(parent_window), parent_window),
      &area);
  GdkGeometry limits{};
  limits.max_width = area.width * 9 / 10;
  limits.max_height = area.height * 9 / 10;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || gtk_window_get_transient_for(window) != parent ||
        !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MAX_SIZE);
    auto* hold = new WorkAreaHold{area};
    hold->handler = g_signal_connect_data(
        window, "configure-event", G_CALLBACK(&keep_in_work_area), hold,
        [](gpointer data, GClosure*) { delete static_cast<WorkAreaHold*>(data); }, GConnectFlags{});
  }
  g_list_free(toplevels);
}

// Owns the dialog's reference from show_file_chooser and drops it here.
void on_file_chosen(GtkNativeDialog* dialog, gint response, gpointer) {
  std::optional<std::filesystem::path> file;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      file = name;
      g_free(name);
    }
  }
  (*static_cast<FileChosen*>(g_object_get_data(G_OBJECT(dialog), "quillory-chosen")))(file);
  g_object_unref(dialog);
}

}  // namespace

void show_file_chooser(GtkWindow* parent, const FileChoice& choice, FileChosen chosen) {
  const bool save = choice.mode == FileChoice::Mode::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      choice.title.c_str(), parent,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      choice.accept_label.c_str(), choice.cancel_label.c_str());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_current_folder(chooser, start_folder(choice.folder).c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
  }
  for (const auto& [name, patterns] : choice.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& pattern : patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_object_set_data_full(G_OBJECT(dialog), "quillory-chosen", new FileChosen(std::move(chosen)),
                         [](gpointer data) { delete static_cast<FileChosen*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(&on_file_chosen), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  if (parent != nullptr) {
    fit_choosers_into_work_area(parent);
  }
}

}  // namespace quillory::shell::gtk
