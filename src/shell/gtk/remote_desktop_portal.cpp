// Sending the paste keys through the desktop portal's RemoteDesktop interface.

#include "shell/gtk/remote_desktop_portal.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_reading.h"
#include "base/files.h"
#include "shell/gtk/portal.h"

namespace quillory::shell::gtk {

namespace {

using Reason = MechanismFault::Reason;
constexpr PasteMechanismKind kKind = PasteMechanismKind::RemoteDesktopPortal;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";

// As the portal's interface defines them.
constexpr guint32 kKeyboard = 1;
constexpr guint32 kPersistUntilRevoked = 2;
constexpr guint32 kCancelledByUser = 1;
constexpr guint32 kEndedOtherwise = 2;
constexpr guint32 kPressed = 1;
constexpr guint32 kReleased = 0;

// Linux input event codes, as the portal takes them.
constexpr gint32 kLeftCtrl = 29;
constexpr gint32 kLeftShift = 42;
constexpr gint32 kKeyV = 47;
constexpr gint32 kInsert = 110;

// A restore token is a short identifier the portal made; a larger file holds none.
constexpr std::size_t kTokenMaxBytes = 4096;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Pressed in this order and released in the reverse one. The window the keys go to is unknown on
// Wayland, so Automatic is Ctrl+V.
std::vector<gint32> paste_codes(PasteKey key) {
  switch (key) {
    case PasteKey::CtrlShiftV:
      return {kLeftCtrl, kLeftShift, kKeyV};
    case PasteKey::ShiftInsert:
      return {kLeftShift, kInsert};
    case PasteKey::Automatic:
    case PasteKey::CtrlV:
      break;
  }
  return {kLeftCtrl, kKeyV};
}

MechanismFault fault(Reason reason, std::string call = {}, std::string detail = {}) {
  return MechanismFault{kKind, reason, std::move(call), std::move(detail)};
}

// The error's text without the D-Bus error name in front; frees the error.
std::string error_text(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// Makes a main context the calling thread's default while it lives: signals subscribed meanwhile
// are dispatched in it, and only when that thread iterates it.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }

 private:
  GMainContext* context_;
};

// What one request ended with, as its Response signal said.
struct Answer {
  bool arrived = false;
  bool timed_out = false;
  guint32 response = kEndedOtherwise;
  VariantPtr results;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  answer->arrived = true;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
    answer->results.reset(results);
  }
}

gboolean on_time_up(gpointer data) {
  static_cast<Answer*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

// A call that wants no answer: it goes out flagged so, and nothing waits for it.
void send(GDBusConnection* bus, const std::string& path, const char* interface, const char* method,
          GVariant* parameters) {
  g_dbus_connection_call(bus, portal::kName, path.c_str(), interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

class RemoteDesktopPortal final : public PasteMechanism {
 public:
  RemoteDesktopPortal(BusConnection bus, std::optional<std::filesystem::path> token_file,
                      PortalTimeLimits limits)
      : bus_(std::move(bus)),
        token_file_(std::move(token_file)),
        limits_(limits),
        context_(g_main_context_new()) {}
  RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
  RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;
  ~RemoteDesktopPortal() override {
    {
      ThreadDefault use(context_);
      end_session();
      // Frees what the signals of ended subscriptions left queued.
      dispatch_pending();
    }
    g_main_context_unref(context_);
  }

  PasteMechanismKind kind() const override { return kKind; }

  // Asks the portal afresh, beside any paste that runs: it is offered when the desktop's portal
  // has the interface and it offers a keyboard.
  std::optional<MechanismFault> ready() override {
    auto connected = bus_();
    if (!connected) {
      return fault(Reason::PortalError, {}, connected.error());
    }
    guint32 version = 0;
    return offered(connected.value().get(), version);
  }

  std::optional<MechanismFault> paste(const PasteRequest& request) override {
    std::lock_guard lock(mutex_);
    ThreadDefault use(context_);
    // A session the desktop closed while no paste ran is said once; the next paste asks again.
    dispatch_pending();
    if (session_ && session_->closed) {
      end_session();
      return fault(Reason::PortalSessionClosed);
    }
    if (!session_) {
      if (auto refused = start_session()) {
        end_session();
        return refused;
      }
    }
    if (auto failed = send_keys(paste_codes(request.key))) {
      end_session();
      return failed;
    }
    return std::nullopt;
  }

 private:
  struct Session {
    GObjectPtr<GDBusConnection> bus;
    std::string handle;
    guint closed_subscription = 0;
    bool closed = false;
  };

  // Whether the portal offers a keyboard; its interface version when it does.
  std::optional<MechanismFault> offered(GDBusConnection* bus, guint32& version) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, portal::kName, portal::kPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", kRemoteDesktop), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(limits_.call.count()), nullptr, &error));
    if (!reply) {
      return fault(Reason::PortalError, {}, error_text(error));
    }
    VariantPtr properties(g_variant_get_child_value(reply.get(), 0));
    guint32 devices = 0;
    if (!g_variant_lookup(properties.get(), "AvailableDeviceTypes", "u", &devices) ||
        (devices & kKeyboard) == 0) {
      return fault(Reason::PortalNoKeyboard);
    }
    if (!g_variant_lookup(properties.get(), "version", "u", &version)) {
      version = 1;
    }
    return std::nullopt;
  }

  // CreateSession, SelectDevices (a keyboard), Start: the user allows in the desktop's dialog.
  std::optional<MechanismFault> start_session() {
    auto connected = bus_();
    if (!connected) {
      return fault(Reason::PortalError, {}, connected.error());
    }
    GObjectPtr<GDBusConnection> bus = std::move(connected).value();
    guint32 version = 0;
    if (auto missing = offered(bus.get(), version)) {
      return missing;
    }

    GVariantDict options;
    g_variant_dict_init(&options, nullptr);
    g_variant_dict_insert(&options, "session_handle_token", "s", next_token().c_str());
    VariantPtr results;
    if (auto failed = request(bus.get(), "CreateSession", {}, options, limits_.call, results)) {
      return failed;
    }
    const gchar* handle = nullptr;
    if (!g_variant_lookup(results.get(), "session_handle", "&s", &handle) ||
        !g_variant_is_object_path(handle)) {
      return fault(Reason::PortalEnded, "CreateSession");
    }
    session_ = std::make_unique<Session>(Session{std::move(bus), handle});
    session_->closed_subscription = g_dbus_connection_signal_subscribe(
        session_->bus.get(), portal::kName, portal::kSession, "Closed", session_->handle.c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { static_cast<Session*>(data)->closed = true; },
        session_.get(), nullptr);

    GDBusConnection* session_bus = session_->bus.get();
    const VariantPtr session_path(
        g_variant_ref_sink(g_variant_new_object_path(session_->handle.c_str())));
    g_variant_dict_init(&options, nullptr);
    g_variant_dict_insert(&options, "types", "u", kKeyboard);
    const bool persists = version >= 2;
    if (persists) {
      g_variant_dict_insert(&options, "persist_mode", "u", kPersistUntilRevoked);
      if (auto token = kept_token()) {
        g_variant_dict_insert(&options, "restore_token", "s", token->c_str());
      }
    }
    if (auto failed = request(session_bus, "SelectDevices", {session_path.get()}, options,
                              limits_.call, results)) {
      return failed;
    }

    g_variant_dict_init(&options, nullptr);
    if (auto failed = request(session_bus, "Start", {session_path.get(), g_variant_new_string("")},
                              options, limits_.consent, results)) {
      return failed;
    }
    if (persists) {
      const gchar* token = nullptr;
      keep_token(g_variant_lookup(results.get(), "restore_token", "&s", &token)
                     ? std::optional<std::string>(token)
                     : std::nullopt);
    }
    guint32 devices = 0;
    if (!g_variant_lookup(results.get(), "devices", "u", &devices) || (devices & kKeyboard) == 0) {
      return fault(Reason::PortalNoKeyboard, "Start");
    }
    return std::nullopt;
  }

  // Makes a request and waits for its Response, iterating the mechanism's own context. The
  // answer may come before the call returns, so it is listened for first, at the path the
  // handle token gives. options get the token; the results are the answer's.
  std::optional<MechanismFault> request(GDBusConnection* bus, const char* method,
                                        std::vector<GVariant*> leading, GVariantDict& options,
                                        std::chrono::milliseconds limit, VariantPtr& results) {
    const std::string token = next_token();
    g_variant_dict_insert(&options, "handle_token", "s", token.c_str());
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_TUPLE);
    for (GVariant* argument : leading) {
      g_variant_builder_add_value(&arguments, argument);
    }
    g_variant_builder_add_value(&arguments, g_variant_dict_end(&options));

    Answer answer;
    std::string path = portal::request_path(bus, token);
    guint subscription = listen(bus, path, answer);
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, portal::kName, portal::kPath, kRemoteDesktop, method,
        g_variant_builder_end(&arguments), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(limits_.call.count()), nullptr, &error));
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      return fault(Reason::PortalError, method, error_text(error));
    }
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Portals older than handle tokens choose the path themselves.
    if (path != handle) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      path = handle;
      subscription = listen(bus, path, answer);
    }

    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, &on_time_up, &answer, nullptr);
    g_source_attach(timer, context_);
    while (!answer.arrived && !answer.timed_out) {
      g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus, subscription);

    if (!answer.arrived) {
      // Takes the dialog away, so a later paste's dialog is the only one.
      send(bus, path, portal::kRequest, "Close", nullptr);
      return fault(Reason::PortalNoAnswer, method,
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (answer.response == kCancelledByUser) {
      return fault(Reason::PortalRefused, method);
    }
    if (answer.response != portal::kGranted || !answer.results) {
      return fault(Reason::PortalEnded, method);
    }
    results = std::move(answer.results);
    return std::nullopt;
  }

  guint listen(GDBusConnection* bus, const std::string& path, Answer& answer) {
    return g_dbus_connection_signal_subscribe(bus, portal::kName, portal::kRequest, "Response",
                                              path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              &on_response, &answer, nullptr);
  }

  // Each event waits for the portal's answer to the one before: sent together, they reached the
  // window out of order (a bare "v" typed instead of Ctrl+V).
  std::optional<MechanismFault> send_keys(const std::vector<gint32>& codes) {
    std::vector<std::pair<gint32, guint32>> events;
    for (const gint32 code : codes) {
      events.emplace_back(code, kPressed);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      events.emplace_back(*code, kReleased);
    }
    for (const auto& [code, state] : events) {
      GError* error = nullptr;
      VariantPtr reply(g_dbus_connection_call_sync(
          session_->bus.get(), portal::kName, portal::kPath, kRemoteDesktop,
          "NotifyKeyboardKeycode",
          g_variant_new("(oa{sv}iu)", session_->handle.c_str(), nullptr, code, state), nullptr,
          G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limits_.call.count()), nullptr, &error));
      if (!reply) {
        return fault(Reason::PortalError, "NotifyKeyboardKeycode", error_text(error));
      }
    }
    return std::nullopt;
  }

  // Closes the session unless the desktop did.
  void end_session() {
    if (!session_) {
      return;
    }
    g_dbus_connection_signal_unsubscribe(session_->bus.get(), session_->closed_subscription);
    if (!session_->closed) {
      send(session_->bus.get(), session_->handle, portal::kSession, "Close", nullptr);
    }
    session_.reset();
  }

  void dispatch_pending() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  std::string next_token() { return "quillory" + std::to_string(++tokens_); }

  std::optional<std::string> kept_token() const {
    if (!token_file_) {
      return std::nullopt;
    }
    auto read = read_regular_file(*token_file_, kTokenMaxBytes);
    const auto* token = std::get_if<std::string>(&read);
    if (token == nullptr || token->empty() ||
        !g_utf8_validate_len(token->data(), token->size(), nullptr)) {
      return std::nullopt;
    }
    return *token;
  }

  // A token is good for one start: the new one replaces it, and without one none is kept.
  void keep_token(const std::optional<std::string>& token) {
    if (!token_file_) {
      return;
    }
    if (!token) {
      std::error_code ignored;
      std::filesystem::remove(*token_file_, ignored);
      return;
    }
    ReplaceOptions options;
    options.permissions = 0600;
    if (auto kept = replace_file_atomically(*token_file_, *token, options); !kept) {
      std::fprintf(stderr, "无法保存远程桌面的授权：%s\n", kept.error().c_str());
      std::fflush(stderr);
    }
  }

  BusConnection bus_;
  std::optional<std::filesystem::path> token_file_;
  PortalTimeLimits limits_;
  GMainContext* context_;
  std::mutex mutex_;  // one paste at a time uses the context and the session
  std::unique_ptr<Session> session_;
  unsigned tokens_ = 0;
};

}  // namespace

std::unique_ptr<PasteMechanism> remote_desktop_portal(
    BusConnection bus, std::optional<std::filesystem::path> token_file, PortalTimeLimits limits) {
  return std::make_unique<RemoteDesktopPortal>(std::move(bus), std::move(token_file), limits);
}

}  // namespace quillory::shell::gtk
