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
#include "shell/app_scheme.h"
#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/desktop_clipboard.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/shortcuts_portal.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/unique_application.h"
#include "shell/gtk/window_memory.h"

namespace quillory::shell {

namespace gtk {

namespace {

constexpr const char* kMessageChannel = "quillory";

// Only the variant built for automation lets WebDriver in, whatever a start asks for.
#ifdef QUILLORY_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif
// The folder under the user's data and cache folders where WebKit keeps the pages' storage.
constexpr const char* kWebStorageFolder = "quillory";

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

// The page's side of one call: WebKit's reply and the script context it answers into, used and
// released on the UI thread only (the core's page reply sees to that).
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  ~ScriptReply() { webkit_script_message_reply_unref(reply_); }

  void send(const std::string& envelope) const {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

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
  explicit GtkBackend(const Context& context) : context_(context), origin_(pages_origin(context)) {}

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
    automation_ = kAutomationBuild && automation;
    start_web_context();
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
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    // Passed as arguments, not spliced into script text, so no payload can change the script.
    webkit_web_view_call_async_javascript_function(
        found->second->view(), "window.__QUILLORY__.dispatch(event, JSON.parse(payload));", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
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
                                               std::function<void(App&)> action) override {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland) {
      shortcut_action_ = std::move(action);
      if (!portal_shortcut_) {
        portal_shortcut_ = std::make_unique<gtk::ShortcutsPortal>("palette", "打开快速粘贴",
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
    const bool save = choice.mode == FileChoice::Mode::Save;
    const auto main = windows_.find(context_.main_window);
    GtkWindow* parent = main == windows_.end() ? nullptr : main->second->gtk_window();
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
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkBackend::on_file_chosen), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    if (parent != nullptr) {
      fit_choosers_into_work_area(parent);
    }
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

  void start_web_context() {
    // WebKit names its folders after the program by default, and the program takes the
    // application identifier as its name; earlier versions ran under "quillory" and kept the
    // page's storage (its settings among it) there. Naming the folders keeps what they stored.
    GObjectPtr<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new(
        "base-data-directory",
        (std::filesystem::path(g_get_user_data_dir()) / kWebStorageFolder).c_str(),
        "base-cache-directory",
        (std::filesystem::path(g_get_user_cache_dir()) / kWebStorageFolder).c_str(), nullptr));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(storage.get()));
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kAppScheme).c_str(),
                                           &GtkBackend::on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context_.get()),
        std::string(kAppScheme).c_str());
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started",
                       G_CALLBACK(&GtkBackend::on_automation_started), this);
    }
  }

  void create_window(const WindowConfig& config) override {
    auto* manager = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageChannel,
                                                                           nullptr);
    g_signal_connect(
        manager, (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
        G_CALLBACK(&GtkBackend::on_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", manager,
        "settings", settings, "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      gtk_widget_set_size_request(GTK_WIDGET(window), config.min_width, config.min_height);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    if (config.hide_on_focus_out) {
      g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), nullptr);
    }
    if (config.visible_on_all_workspaces) {
      gtk_window_stick(window);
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
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    windows_.insert_or_assign(config.label, std::move(handle));

    const std::string address = context_.dev_url.empty()
                                    ? std::string(kAppOrigin) + "/" + config.url
                                    : context_.dev_url + "/" + config.url;
    webkit_web_view_load_uri(view, address.c_str());
    if (config.fullscreen) {
      gtk_window_fullscreen(window);
    }
    if (config.maximized) {
      gtk_window_maximize(window);
    }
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

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto script_reply = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
    auto send = [script_reply](const std::string& envelope) { script_reply->send(envelope); };
    Caller caller;
    std::optional<std::string> text;
    if (WebKitWebView* view = self->view_of(manager)) {
      const char* uri = webkit_web_view_get_uri(view);
      caller = {self->views_.at(view)->label(), uri != nullptr ? uri : "",
                reinterpret_cast<std::uintptr_t>(view)};
    }
    if (jsc_value_is_string(message)) {
      char* value = jsc_value_to_string(message);
      text = value;
      g_free(value);
    }
    self->events_->page_message(caller, std::move(text), std::move(send));
    return TRUE;
  }

  WebKitWebView* view_of(WebKitUserContentManager* manager) const {
    for (const auto& [view, window] : views_) {
      if (webkit_web_view_get_user_content_manager(view) == manager) {
        return view;
      }
    }
    return nullptr;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Resource> resource;
    if (const auto path = app_request_path(uri)) {
      resource = self->context_.serve(*path);
    }
    if (!resource) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::string(std::move(resource->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, resource->mime_type.c_str());
    if (const std::string& policy = self->context_.content_security_policy; !policy.empty()) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return FALSE;
    }
    auto* self = static_cast<GtkBackend*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        navigation_allowed(uri, self->origin_)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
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

  // Owns the dialog's reference from choose_file and drops it here.
  static void on_file_chosen(GtkNativeDialog* dialog, gint response, gpointer) {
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

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.command.c_str());
    guint64 major = 0;
    guint64 minor = 0;
    guint64 micro = 0;
    std::sscanf(self->context_.version.c_str(),
                "%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT, &major, &minor,
                &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_web_view), self);
  }

  // The automation session drives the main window's own view.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const auto found = self->windows_.find(self->context_.main_window);
    if (found == self->windows_.end()) {
      return nullptr;
    }
    gtk_widget_show_all(GTK_WIDGET(found->second->gtk_window()));
    return found->second->view();
  }

  const Context& context_;
  std::string origin_;
  bool automation_ = false;
  Events* events_ = nullptr;
  std::unique_ptr<Keystrokes> keystrokes_ =
      session_keystrokes([] { return call_on_ui([] { return gtk::focused_window_class(); }); },
                         remote_desktop_token(context_.identifier), gtk::desktop_clipboard());
  GObjectPtr<WebKitWebContext> web_context_;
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
