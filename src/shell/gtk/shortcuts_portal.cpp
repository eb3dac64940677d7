// Binding a key combination through the desktop portal's GlobalShortcuts interface.

#include "shell/gtk/shortcuts_portal.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "shell/gtk/portal.h"

namespace quillory::shell::gtk {

namespace {

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// The error's text, or nullopt for a cancelled call, whose object is gone; frees the error.
std::optional<std::string> failure_text(GError* error) {
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return cancelled ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace

ShortcutsPortal::ShortcutsPortal(std::string id, std::string description, std::string accelerator,
                                 std::function<void()> activated)
    : id_(std::move(id)),
      description_(std::move(description)),
      accelerator_(std::move(accelerator)),
      activated_(std::move(activated)),
      cancellable_(g_cancellable_new()) {}

ShortcutsPortal::~ShortcutsPortal() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_ != 0) {
    g_bus_unwatch_name(watch_);
  }
  if (bus_ != nullptr) {
    drop_session();
    g_object_unref(bus_);
  }
}

void ShortcutsPortal::start() {
  set_state({DesktopShortcut::State::Asking, {}});
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &on_bus, this);
}

void ShortcutsPortal::start_on(GDBusConnection* bus) {
  set_state({DesktopShortcut::State::Asking, {}});
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  watch_ = g_bus_watch_name_on_connection(bus_, portal::kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &on_appeared, &on_vanished, this, nullptr);
}

DesktopShortcut ShortcutsPortal::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string ShortcutsPortal::trigger_of(const std::string& accelerator) {
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  const gchar* key = keyval == 0 ? nullptr : gdk_keyval_name(keyval);
  if (key == nullptr) {
    return {};
  }
  std::string trigger;
  if ((modifiers & GDK_CONTROL_MASK) != 0) {
    trigger += "CTRL+";
  }
  if ((modifiers & GDK_MOD1_MASK) != 0) {
    trigger += "ALT+";
  }
  if ((modifiers & GDK_SHIFT_MASK) != 0) {
    trigger += "SHIFT+";
  }
  if ((modifiers & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0) {
    trigger += "LOGO+";
  }
  return trigger + key;
}

void ShortcutsPortal::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    if (const auto why = failure_text(error)) {
      static_cast<ShortcutsPortal*>(data)->give_up(*why);
    }
    return;
  }
  auto* self = static_cast<ShortcutsPortal*>(data);
  self->start_on(bus);
  g_object_unref(bus);
}

// The portal is asked only once it runs: it is never started for the program.
void ShortcutsPortal::on_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                  gpointer data) {
  auto* self = static_cast<ShortcutsPortal*>(data);
  self->owner_ = owner;
  if (!self->session_.empty() || self->response_subscription_ != 0) {
    return;
  }
  g_dbus_connection_call(bus, portal::kName, portal::kPath, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, self->cancellable_, &on_version,
                         self);
}

void ShortcutsPortal::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<ShortcutsPortal*>(data);
  self->drop_session();
  self->set_state({});
}

void ShortcutsPortal::on_version(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    if (const auto why = failure_text(error)) {
      static_cast<ShortcutsPortal*>(data)->give_up(*why);
    }
    return;
  }
  g_variant_unref(reply);
  auto* self = static_cast<ShortcutsPortal*>(data);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_TUPLE);
  GVariantDict options;
  g_variant_dict_init(&options, nullptr);
  g_variant_dict_insert(&options, "session_handle_token", "s",
                        ("quillory" + std::to_string(++self->tokens_)).c_str());
  self->request("CreateSession", arguments, options);
}

void ShortcutsPortal::request(const char* method, GVariantBuilder& arguments,
                              GVariantDict& options) {
  const std::string token = "quillory" + std::to_string(++tokens_);
  g_variant_dict_insert(&options, "handle_token", "s", token.c_str());
  g_variant_builder_add_value(&arguments, g_variant_dict_end(&options));
  method_ = method;
  request_path_ = portal::request_path(bus_, token);
  response_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, owner_.c_str(), portal::kRequest, "Response", request_path_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_response, this, nullptr);
  g_dbus_connection_call(bus_, portal::kName, portal::kPath, kShortcuts, method,
                         g_variant_builder_end(&arguments), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &on_request_sent,
                         new Sent{this, request_path_});
}

void ShortcutsPortal::on_request_sent(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    if (const auto why = failure_text(error)) {
      sent->self->give_up(sent->self->method_ + ": " + *why);
    }
    return;
  }
  ShortcutsPortal* self = sent->self;
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than handle tokens choose the path themselves. The answer may have come
  // before the call returned, and the next request gone out meanwhile: only the request still
  // waited for is listened for anew.
  if (self->response_subscription_ != 0 && self->request_path_ == sent->path &&
      sent->path != handle) {
    g_dbus_connection_signal_unsubscribe(self->bus_, self->response_subscription_);
    self->request_path_ = handle;
    self->response_subscription_ = g_dbus_connection_signal_subscribe(
        self->bus_, self->owner_.c_str(), portal::kRequest, "Response", handle, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_response, self, nullptr);
  }
  g_variant_unref(reply);
}

void ShortcutsPortal::on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<ShortcutsPortal*>(data);
  g_dbus_connection_signal_unsubscribe(self->bus_, self->response_subscription_);
  self->response_subscription_ = 0;
  guint32 response = 2;
  GVariant* results = nullptr;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
  }
  if (response != portal::kGranted || results == nullptr) {
    self->give_up(self->method_ + (response == 1 ? " 被用户拒绝" : " 被门户中止"));
  } else if (self->method_ == "CreateSession") {
    self->session_created(results);
  } else {
    self->bound(results);
  }
  if (results != nullptr) {
    g_variant_unref(results);
  }
}

void ShortcutsPortal::session_created(GVariant* results) {
  // A string in the interface's text, an object path in some portals.
  GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
  if (handle == nullptr ||
      (!g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) &&
       !g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)) ||
      !g_variant_is_object_path(g_variant_get_string(handle, nullptr))) {
    if (handle != nullptr) {
      g_variant_unref(handle);
    }
    give_up("CreateSession 没有给出会话");
    return;
  }
  session_ = g_variant_get_string(handle, nullptr);
  g_variant_unref(handle);
  // The session is an object path, which a match on the first argument skips: the handler
  // checks it.
  activated_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, owner_.c_str(), kShortcuts, "Activated", portal::kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_activated, this, nullptr);

  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&shortcut, "{sv}", "description",
                        g_variant_new_string(description_.c_str()));
  if (const std::string trigger = trigger_of(accelerator_); !trigger.empty()) {
    g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
  }
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(s@a{sv})", id_.c_str(), g_variant_builder_end(&shortcut));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add_value(&arguments, g_variant_new_object_path(session_.c_str()));
  g_variant_builder_add_value(&arguments, g_variant_builder_end(&shortcuts));
  g_variant_builder_add_value(&arguments, g_variant_new_string(""));
  GVariantDict options;
  g_variant_dict_init(&options, nullptr);
  request("BindShortcuts", arguments, options);
}

void ShortcutsPortal::bound(GVariant* results) {
  std::string trigger;
  GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  bool found = false;
  if (shortcuts != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
      if (id_ == id) {
        found = true;
        const gchar* description = nullptr;
        if (g_variant_lookup(properties, "trigger_description", "&s", &description)) {
          trigger = description;
        }
      }
    }
    g_variant_unref(shortcuts);
  }
  // A portal that answers without the list binds what it was given.
  if (shortcuts != nullptr && !found) {
    give_up("桌面没有绑定该快捷键");
    return;
  }
  set_state({DesktopShortcut::State::Bound, trigger});
}

void ShortcutsPortal::on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<ShortcutsPortal*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    return;
  }
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (self->session_ == session && self->id_ == id) {
    self->activated_();
  }
}

void ShortcutsPortal::give_up(const std::string& why) {
  drop_session();
  std::fprintf(stderr, "无法通过桌面绑定快捷键（%s）: %s\n", description_.c_str(), why.c_str());
  std::fflush(stderr);
  set_state({});
}

void ShortcutsPortal::set_state(DesktopShortcut state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void ShortcutsPortal::drop_session() {
  if (response_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    response_subscription_ = 0;
  }
  if (activated_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, activated_subscription_);
    activated_subscription_ = 0;
  }
  if (!session_.empty()) {
    g_dbus_connection_call(bus_, portal::kName, session_.c_str(), portal::kSession, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                           nullptr);
    session_.clear();
  }
}

}  // namespace quillory::shell::gtk
