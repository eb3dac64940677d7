/*
 * Works out whether the desktop prefers dark and calls `changed` when that answer flips. The
 * settings portal's word comes first; GTK's theme settings decide while it states no preference or
 * is absent. The constructor takes GTK's side at once and asks for the session bus asynchronously;
 * the bus leads to a watch on the portal's name, and the portal's appearance to a signal
 * subscription and a first read. Every later change, from either source, ends in
 * report_if_changed.
 */
#include "shell/gtk/appearance.h"

#include <cstdlib>
#include <string_view>

#include "shell/gtk/portal.h"

namespace quillory::shell::gtk {

namespace {

constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

bool names_dark_variant(std::string_view theme) {
  constexpr std::string_view suffix = "-dark";
  // A shorter name would make the subtraction below wrap around, and substr would throw. The
  // comparison ignores case: "Foo-DARK" counts, "dark" does not.
  if (theme.size() < suffix.size()) {
    return false;
  }
  return g_ascii_strncasecmp(theme.substr(theme.size() - suffix.size()).data(), suffix.data(),
                             suffix.size()) == 0;
}

// The portal's older Read wraps the value in one more variant than ReadOne does. A value
// outside the three the portal defines states no preference.
guint32 scheme_value(GVariant* value) {
  // Takes a reference of its own, so that the loop can release each layer as it unwraps it while
  // the caller's value stays the caller's.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  const guint32 scheme =
      g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
  g_variant_unref(inner);
  // Keeps the later cast to Scheme within 0 to 2: a 7, like a value of another type, becomes 0.
  return scheme <= 2 ? scheme : 0;
}

}  // namespace

DesktopAppearance::DesktopAppearance(std::function<void(bool dark)> changed)
    : changed_(std::move(changed)),
      settings_(gtk_settings_get_default()),
      cancellable_(g_cancellable_new()) {
  // Stored without calling changed_, before any signal is connected, so the first report has a
  // value to be compared with.
  reported_ = dark();
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(&on_gtk_setting), this);
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(&on_gtk_setting), this);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &on_bus, this);
}

DesktopAppearance::~DesktopAppearance() {
  // Pending calls still complete after this, with a cancelled error and a `data` that points to a
  // dead object. on_bus and on_read therefore must return on that error before they use it.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // The settings object is GTK's shared one and was not referenced here, so only the handlers are
  // removed and nothing is released.
  g_signal_handlers_disconnect_by_data(settings_, this);
  if (watch_ != 0) {
    g_bus_unwatch_name(watch_);
  }
  if (bus_ != nullptr) {
    if (subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    }
    g_object_unref(bus_);
  }
}

bool DesktopAppearance::dark() const {
  switch (portal_scheme_) {
    case Scheme::Dark:
      return true;
    case Scheme::Light:
      return false;
    case Scheme::NoPreference:
      break;
  }
  return gtk_dark();
}

bool DesktopAppearance::gtk_dark() const {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  // The theme name may be null. g_object_get returned a copy of it, hence the g_free after its
  // last use.
  bool dark = prefer_dark != FALSE || (theme != nullptr && names_dark_variant(theme));
  g_free(theme);
  // A theme named in the environment ("Adwaita:dark") overrides the settings' theme.
  if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr) {
    const std::string_view name(forced);
    // Assigns rather than adds, so GTK_THEME also overrides the prefer-dark setting: "Foo-dark"
    // gives dark, plain "Foo" gives light even when dark is preferred.
    dark = name.ends_with(":dark") || names_dark_variant(name.substr(0, name.find(':')));
  }
  return dark;
}

void DesktopAppearance::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // Cancelled (the object is gone), or no session bus: GTK's settings decide.
    g_error_free(error);
    return;
  }
  auto* self = static_cast<DesktopAppearance*>(data);
  // The reference from g_bus_get_finish is kept and released in the destructor.
  self->bus_ = bus;
  self->watch_ =
      g_bus_watch_name_on_connection(bus, portal::kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &on_portal_appeared, &on_portal_vanished, self, nullptr);
}

void DesktopAppearance::on_portal_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                           gpointer data) {
  auto* self = static_cast<DesktopAppearance*>(data);
  // Subscribes to the portal's current owner, before the first read, so that a change made while
  // the read is under way is not missed. The check on 0 keeps it to one subscription.
  if (self->subscription_ == 0) {
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, owner, kSettings, "SettingChanged", portal::kPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, self, nullptr);
  }
  // A newly appeared portal may be another version, so the fallback to Read is open again.
  self->tried_read_ = false;
  self->read_portal("ReadOne");
}

void DesktopAppearance::on_portal_vanished(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* self = static_cast<DesktopAppearance*>(data);
  if (self->subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus, self->subscription_);
    self->subscription_ = 0;
  }
  // The last value came from a portal that is gone; GTK's settings take over, which may itself be
  // a change to report.
  self->set_portal_scheme(Scheme::NoPreference);
}

void DesktopAppearance::read_portal(const char* method) {
  // The call must not start the portal if it has gone meanwhile. A reply of a type other than
  // "(v)" arrives in on_read as an error.
  g_dbus_connection_call(bus_, portal::kName, portal::kPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &on_read, this);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Both questions are put to the error before it is freed. The cancelled case then leaves
    // without touching `data`.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool no_read_one = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (cancelled) {
      return;
    }
    auto* self = static_cast<DesktopAppearance*>(data);
    // Portals before ReadOne offer only Read; a portal without the setting states nothing.
    if (no_read_one && self->portal_scheme_ == Scheme::NoPreference && !self->tried_read_) {
      // Marks the one retry, so a portal that knows neither method is not asked again and again.
      self->tried_read_ = true;
      self->read_portal("Read");
    }
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<DesktopAppearance*>(data)->set_portal_scheme(
      static_cast<Scheme>(scheme_value(value)));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer data) {
  // g_variant_get needs a value that matches its format, so a signal of another shape is dropped
  // first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two "&s" strings borrow from `parameters` and are not freed; `value` is a new reference,
  // released below whether or not the key matched.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    static_cast<DesktopAppearance*>(data)->set_portal_scheme(
        static_cast<Scheme>(scheme_value(value)));
  }
  g_variant_unref(value);
}

void DesktopAppearance::on_gtk_setting(GObject*, GParamSpec*, gpointer data) {
  static_cast<DesktopAppearance*>(data)->report_if_changed();
}

void DesktopAppearance::set_portal_scheme(Scheme scheme) {
  // Stored first, because report_if_changed works out the answer from it through dark().
  portal_scheme_ = scheme;
  report_if_changed();
}

void DesktopAppearance::report_if_changed() {
  // Compares the combined answer, not its source: while the portal says dark, a switch of the GTK
  // theme to a light one changes nothing and is not reported.
  const bool now = dark();
  if (now != reported_) {
    // Updated before the callback, so a report raised from within it is compared with the new
    // value.
    reported_ = now;
    changed_(now);
  }
}

}  // namespace quillory::shell::gtk
