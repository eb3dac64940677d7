// The GTK 3 + WebKitGTK backend of the shell core: windows with their web views, the loop, the
// single instance on the session bus, and the desktop primitives behind App.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/paths.h"
#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/desktop_clipboard.h"
#include "shell/gtk/file_chooser.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/shortcuts_portal.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/unique_application.h"
#include "shell/gtk/web_views.h"
#include "shell/gtk/window_memory.h"

namespace quillory::shell {

namespace gtk {

namespace {

// WebKit's DMA-BUF renderer hands frames to this process as GPU buffers. Without a GPU render
// node they are drawn and copied in software, and a frame of the prompt list then takes about
// four times as long as on the shared-memory path and more memory, so take that path; a choice
// the user made in the environment stands. Called before any WebKit process starts.
void prefer_shared_memory_frames_without_gpu() {
  std::error_code error;
  for (const auto& node : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (node.path().filename().string().starts_with("renderD")) {
      return;
    }
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// Where the desktop portal's permission to send keys is kept, in the data folder.
constexpr const char* kRemoteDesktopTokenFile = "remote-desktop-token";

std::optional<std::filesystem::path> remote_desktop_token(const std::string& identifier) {
  auto data_dir = shell::app_data_dir(identifier);
  return data_dir ? std::optional(data_dir.value() / kRemoteDesktopTokenFile) : std::nullopt;
}

// The store's answers for a large library are megabytes of text. glibc raises its mapping
// threshold to the size of every mapped block freed, so after the first such answer the next
// ones come from the heaps, which keep the memory after use; a fixed threshold keeps them
// mapped, and their memory goes back as soon as the answer has been handed over.
constexpr int kMappedBlockBytes = 1 << 20;

}  // namespace

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  Result<> hide() override {
    call_on_ui([&] {
      gtk_widget_hide(GTK_WIDGET(window_));
      // Returns once the window system has taken the window away: a Wayland compositor has then
      // given the keyboard back to the window the user came from, where the paste keys that may
      // follow must go.
      gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window_)));
    });
    return {};
  }
  Result<> show() override {
    call_on_ui([&] { gtk_widget_show(GTK_WIDGET(window_)); });
    return {};
  }
  Result<> unminimize() override {
    call_on_ui([&] { gtk_window_deiconify(window_); });
    return {};
  }
  Result<> set_focus() override {
    call_on_ui([&] { gtk_window_present(window_); });
    return {};
  }
  bool visible() override {
    return call_on_ui([&] { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; });
  }
  Result<> present_at_pointer() override {
    call_on_ui([&] { gtk::present_at_pointer(window_, user_time_); });
    return {};
  }
  // The time of the user's key press that is being answered, so that window managers let the
  // window take the focus; 0 (now) otherwise.
  static inline guint32 user_time_ = GDK_CURRENT_TIME;

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// Another program's window by its X id.
class X11ForeignWindow final : public ForeignWindow {
 public:
  explicit X11ForeignWindow(WindowId window) : window_(window) {}

  void focus() override {
    call_on_ui([&] { request_focus(window_); });
    // A window manager hands the focus over in its own time; the caller's next step (a paste
    // keystroke) must wait for it. Waited for here, off the UI thread, a tenth of a second at most.
    for (int check = 0; check < 20 && !on_ui_thread(); ++check) {
      if (call_on_ui([] { return gtk::focused_window(); }) == window_) {
        return;
      }
      g_usleep(5000);
    }
  }

 private:
  WindowId window_;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(const Context& context) : context_(context) {}

  // --- Backend -----------------------------------------------------------------------------

  bool open(Events& events) override {
    events_ = &events;
    mark_ui_thread();
    drop_relative_base_dirs();
    prefer_shared_memory_frames_without_gpu();
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    // The window class and the Wayland application id: launchers match them to the desktop entry.
    g_set_prgname(context_.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      return false;
    }
    gdk_set_program_class(context_.identifier.c_str());
    return true;
  }

  Instance claim_instance(const std::vector<std::string>& actions) override {
    application_ = unique_application_new(context_.identifier.c_str());
    g_signal_connect(application_, "activate", G_CALLBACK(&GtkBackend::on_activate), this);
    // Exported on the session bus with the application once it is registered.
    for (const auto& name : actions) {
      GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
      g_signal_connect(action, "activate", G_CALLBACK(&GtkBackend::on_remote_action), this);
      g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
      g_object_unref(action);
    }
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
      std::fprintf(stderr, "running as a separate instance: %s\n", error->message);
      g_error_free(error);
      return Instance::Separate;
    }
    return g_application_get_is_remote(G_APPLICATION(application_)) ? Instance::Second
                                                                    : Instance::First;
  }

  void ask_first_instance(const std::string& action) override {
    if (!action.empty()) {
      g_action_group_activate_action(G_ACTION_GROUP(application_), action.c_str(), nullptr);
    } else {
      g_application_activate(G_APPLICATION(application_));
    }
    // The request is sent asynchronously; it must leave before the process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }

  void start_pages(bool automation) override {
    web_views_ = std::make_unique<WebViews>(
        context_, automation,
        [this](WebKitWebView* view, std::optional<std::string> text,
               std::function<void(const std::string&)> answer) {
          page_message(view, std::move(text), std::move(answer));
        },
        [this] { return automation_view(); });
    auto data_dir = app_data_dir();
    window_memory_ = std::make_unique<WindowMemory>(
        data_dir ? std::optional(data_dir.value() / kWindowStateFile) : std::nullopt);
    appearance_ = std::make_unique<DesktopAppearance>(
        [this](bool dark) { events_->appearance_changed(dark); });
  }

  Window* window(std::string_view label) override {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }

  void deliver(const std::string& label, const std::string& event,
               const std::string& payload) override {
    const auto found = windows_.find(label);
    if (found == windows_.end()) {
      return;
    }
    WebViews::dispatch(found->second->view(), event, payload);
  }

  void end_on_signals() override {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(signal, &GtkBackend::on_end_signal, nullptr);
    }
  }

  void run_loop() override { gtk_main(); }

  UiThread ui_thread() override { return {post_to_ui, on_ui_thread}; }

  Result<> create_tray(App& app, TrayConfig config) override {
    auto tray = make_tray(app, std::move(config), context_.identifier);
    if (!tray) {
      return fail(tray.error());
    }
    const std::string id = tray.value()->id();
    trays_.insert_or_assign(id, std::move(tray).value());
    return {};
  }

  Tray* tray_by_id(std::string_view id) override {
    const auto found = trays_.find(id);
    return found == trays_.end() ? nullptr : found->second.get();
  }

  std::unique_ptr<ForeignWindow> focused_window() override {
    const WindowId window = call_on_ui([] { return gtk::focused_window(); });
    return window == 0 ? nullptr : std::make_unique<X11ForeignWindow>(window);
  }

  // A Wayland session is one whatever DISPLAY says: an X11 grab there takes keys only while an
  // XWayland window has the focus. Its desktop may bind the combination through the portal,
  // which is asked once, with the first combination.
  std::optional<ShortcutRefusal> bind_shortcut(App& app, const std::string& accelerator,
                                               const std::string& description,
                                               std::function<void(App&)> action) override {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland) {
      shortcut_action_ = std::move(action);
      if (!portal_shortcut_) {
        portal_shortcut_ = std::make_unique<gtk::ShortcutsPortal>("palette", description,
                                                                  accelerator, [this, &app] {
                                                                    if (shortcut_action_) {
                                                                      shortcut_action_(app);
                                                                    }
                                                                  });
        portal_shortcut_->start();
      }
      return ShortcutRefusal{ShortcutRefusal::Reason::ThroughDesktop, {}};
    }
    if (!shortcut_) {
      shortcut_ = std::make_unique<GlobalShortcut>([this, &app](guint32 time) {
        GtkShellWindow::user_time_ = time;
        if (shortcut_action_) {
          shortcut_action_(app);
        }
        GtkShellWindow::user_time_ = GDK_CURRENT_TIME;
      });
    }
    auto refused = shortcut_->bind(accelerator);
    if (!refused) {
      shortcut_action_ = std::move(action);
    }
    return refused;
  }

  DesktopShortcut desktop_shortcut() override {
    return portal_shortcut_ ? portal_shortcut_->state() : DesktopShortcut{};
  }

  bool clipboard_needs_focus() override { return gtk::desktop_clipboard().needs_focus(); }
  Keystrokes& keystrokes() override { return *keystrokes_; }

  void notify(const std::string& summary, const std::string& body) override {
    send_notification(context_.product_name, context_.identifier, summary, body);
  }

  void choose_file(const FileChoice& choice, FileChosen chosen) override {
    const auto main = windows_.find(context_.main_window);
    show_file_chooser(main == windows_.end() ? nullptr : main->second->gtk_window(), choice,
                      std::move(chosen));
  }

  Result<std::filesystem::path> app_data_dir() override {
    return shell::app_data_dir(context_.identifier);
  }

  bool prefers_dark() override { return appearance_ && appearance_->dark(); }

 private:
  static gboolean on_end_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }

  void create_window(const WindowConfig& config) override {
    WebKitWebView* view = web_views_->create(config.url);
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      gtk_widget_set_size_request(GTK_WIDGET(window), config.min_width, config.min_height);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    if (config.hide_on_focus_out) {
      g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), nullptr);
    }
    set_icon(window);
    window_memory_->attach(window, config.label);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Shown with its window later, also when that starts hidden and show() maps it alone.
    gtk_widget_show(GTK_WIDGET(view));

    auto handle = std::make_unique<GtkShellWindow>(config.label, window, view);
    views_[view] = handle.get();
    g_object_set_data_full(G_OBJECT(window), "quillory-label", g_strdup(config.label.c_str()),
                           g_free);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    windows_.insert_or_assign(config.label, std::move(handle));
    if (config.visible) {
      gtk_widget_show_all(GTK_WIDGET(window));
      if (config.focused) {
        gtk_window_present(window);
      }
    }
  }

  // The installed icon theme holds the icon in every size; the built-in pixels are the fallback
  // when the program runs uninstalled. The sizes go smallest first: the X server's request size
  // limits a window's icon property (Xvfb takes the sizes up to 128 pixels), and GDK stops at the
  // first size that no longer fits.
  void set_icon(GtkWindow* window) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (gtk_icon_theme_has_icon(theme, context_.identifier.c_str())) {
      GList* icons = nullptr;
      for (const int size : {16, 32, 48, 64, 128, 256, 512}) {
        if (GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, context_.identifier.c_str(), size,
                                                       GTK_ICON_LOOKUP_FORCE_SIZE, nullptr)) {
          icons = g_list_append(icons, icon);
        }
      }
      if (icons != nullptr) {
        gtk_window_set_icon_list(window, icons);
        g_list_free_full(icons, g_object_unref);
        return;
      }
    }
    if (!context_.default_window_icon) {
      return;
    }
    const Image& icon = *context_.default_window_icon;
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                          icon.width, icon.height, icon.width * 4,
                                                          nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
    gtk_window_set_default_icon(pixbuf.get());
  }

  // --- signal handlers (UI thread) ---------------------------------------------------------

  void page_message(WebKitWebView* view, std::optional<std::string> text,
                    std::function<void(const std::string&)> answer) {
    Caller caller;
    if (const auto found = views_.find(view); found != views_.end()) {
      const char* uri = webkit_web_view_get_uri(view);
      caller = {found->second->label(), uri != nullptr ? uri : "",
                reinterpret_cast<std::uintptr_t>(view)};
    }
    events_->page_message(caller, std::move(text), std::move(answer));
  }

  // A new document starts without listeners.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (const auto found = self->views_.find(view); found != self->views_.end()) {
        self->events_->page_gone(found->second->label());
      }
    }
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const auto* label =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quillory-label"));
    return self->events_->close_requested(label != nullptr ? label : "") ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const auto* label =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quillory-label"));
    if (label == nullptr) {
      return;
    }
    if (const auto found = self->windows_.find(std::string_view(label));
        found != self->windows_.end()) {
      self->events_->page_gone(found->first);
      self->views_.erase(found->second->view());
      self->windows_.erase(found);
    }
    if (self->windows_.empty() && self->trays_.empty()) {
      gtk_main_quit();
    }
  }

  static void on_remote_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->events_->remote_action(g_action_get_name(G_ACTION(action)));
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->events_->reopened();
  }

  // Decided by where the focus is once the events queued with it are handled: while a key grab
  // moves the focus, and where the focus follows the pointer, the toolkit reports losses that the
  // window system has already undone.
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* window = GTK_WINDOW(data);
          if (!holds_focus(window)) {
            gtk_widget_hide(GTK_WIDGET(window));
          }
          return G_SOURCE_REMOVE;
        },
        g_object_ref(widget), g_object_unref);
    return FALSE;
  }

  // The automation session drives the main window's own view.
  WebKitWebView* automation_view() {
    const auto found = windows_.find(context_.main_window);
    if (found == windows_.end()) {
      return nullptr;
    }
    gtk_widget_show_all(GTK_WIDGET(found->second->gtk_window()));
    return found->second->view();
  }

  const Context& context_;
  Events* events_ = nullptr;
  std::unique_ptr<Keystrokes> keystrokes_ =
      session_keystrokes([] { return call_on_ui([] { return gtk::focused_window_class(); }); },
                         remote_desktop_token(context_.identifier), gtk::desktop_clipboard());
  std::unique_ptr<WebViews> web_views_;
  GApplication* application_ = nullptr;  // holds the identifier on the session bus
  std::unique_ptr<WindowMemory> window_memory_;
  std::unique_ptr<DesktopAppearance> appearance_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  std::map<WebKitWebView*, GtkShellWindow*> views_;
  std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays_;
  std::unique_ptr<GlobalShortcut> shortcut_;
  std::unique_ptr<gtk::ShortcutsPortal> portal_shortcut_;
  std::function<void(App&)> shortcut_action_;
};

}  // namespace gtk

Result<std::unique_ptr<Application>> Builder::build(Context context) {
  return build_with(std::move(context), [](const Context& served) -> std::unique_ptr<Backend> {
    return std::make_unique<gtk::GtkBackend>(served);
  });
}

}  // namespace quillory::shell
