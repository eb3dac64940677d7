#pragma once

#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <string>

#include "shell/shell.h"

namespace quillory::shell::gtk {

// One key combination bound through the desktop portal's GlobalShortcuts interface, the way
// Wayland desktops that keep global keys to themselves offer them (KDE Plasma, GNOME 48 and
// later): a session, the shortcut bound in it with the combination as the preferred trigger (the
// desktop asks the user once), and `activated` on the UI thread whenever it is pressed. Nothing
// waits on the bus: the portal is watched without being started and asked asynchronously, and
// its answers arrive on the UI thread. UI thread only, but state().
class ShortcutsPortal {
 public:
  ShortcutsPortal(std::string id, std::string description, std::string accelerator,
                  std::function<void()> activated);
  ShortcutsPortal(const ShortcutsPortal&) = delete;
  ShortcutsPortal& operator=(const ShortcutsPortal&) = delete;
  ~ShortcutsPortal();

  // Starts on the session bus, connected asynchronously.
  void start();
  // Starts on that bus, which it keeps a reference to.
  void start_on(GDBusConnection* bus);

  // Where the binding stands. Any thread.
  DesktopShortcut state() const;

  // GTK's accelerator ("<Control><Alt>space") as the portal's trigger ("CTRL+ALT+space"); empty
  // when it names no key.
  static std::string trigger_of(const std::string& accelerator);

 private:
  // A request's call, until it returns: whose, and the path its answer was listened for at.
  struct Sent {
    ShortcutsPortal* self;
    std::string path;
  };

  static void on_bus(GObject*, GAsyncResult* result, gpointer data);
  static void on_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data);
  static void on_version(GObject* source, GAsyncResult* result, gpointer data);
  static void on_request_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data);
  static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data);

  // Calls the method with the arguments, whose last is the options, given a handle token; the
  // answer comes to on_response, which is listened for before the call.
  void request(const char* method, GVariantBuilder& arguments, GVariantDict& options);
  void session_created(GVariant* results);
  void bound(GVariant* results);
  // The portal cannot bind the shortcut, or would not: said once on standard error.
  void give_up(const std::string& why);
  void set_state(DesktopShortcut state);
  void drop_session();

  std::string id_;
  std::string description_;
  std::string accelerator_;
  std::function<void()> activated_;
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  std::string owner_;
  // The request waited for: its method, path and subscription.
  std::string method_;
  std::string request_path_;
  guint response_subscription_ = 0;
  std::string session_;
  guint activated_subscription_ = 0;
  unsigned tokens_ = 0;
  mutable std::mutex mutex_;
  DesktopShortcut state_;
};

}  // namespace quillory::shell::gtk
