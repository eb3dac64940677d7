/*
 * Joins the program, its pages and the platform backend. Calls that touch windows, the tray,
 * shortcuts or the event bus move to the UI thread through call_on; others go straight to the
 * backend or to a worker pool. run() fills the router before the backend starts the pages. A
 * page's message then passes through read_request to the router, and its answer returns through
 * the Reply built around `send`. What the backend reports becomes a run event for the program's
 * handler or a change on the bus. Services are shut down both when the loop ends and in exit_now.
 */
#include "shell/core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/app_scheme.h"
#include "shell/call_message.h"
#include "shell/page_reply.h"

namespace quillory::shell {

namespace {

// The desktop's preference as pages name it.
const char* appearance_name(bool dark) {
  // Both the "appearance.system" answer and the "appearance-changed" event take their text from
  // here, so a page can compare one with the other.
  return dark ? "dark" : "light";
}

}  // namespace

// The router and the backend are built from the member context_, not from the parameter, which has
// been moved from by then. This relies on context_ being declared before them in the class.
Core::Core(Context context, std::vector<std::unique_ptr<Service>> services, SetupHook setup,
           std::vector<NamedCommand> commands, std::string request, bool automation,
           const BackendFactory& make_backend)
    : context_(std::move(context)),
      services_(std::move(services)),
      setup_(std::move(setup)),
      commands_(std::move(commands)),
      request_(std::move(request)),
      automation_(automation),
      router_(context_.permissions, pages_origin(context_)),
      backend_(make_backend(context_)) {}

// --- App ---------------------------------------------------------------------------------------

Window* Core::get_window(std::string_view label) {
  // The body captures the caller's arguments by reference, which holds because call_on hands back
  // the body's result and so the caller waits for it.
  return call_on(backend_->ui_thread(), [&]() -> Window* {
    if (Window* made = backend_->window(label)) {
      return made;
    }
    // Only a deferred window is made on demand. A label that belongs to an ordinary window the
    // backend does not have, or to no window, gives nullptr.
    const auto deferred = std::find_if(
        context_.windows.begin(), context_.windows.end(),
        [&](const WindowConfig& config) { return config.deferred && config.label == label; });
    if (deferred == context_.windows.end()) {
      return nullptr;
    }
    backend_->create_window(*deferred);
    // Asked of the backend again, so a window that could not be made comes back as whatever the
    // backend has under the label.
    return backend_->window(label);
  });
}

Result<> Core::create_tray(TrayConfig config) {
  return call_on(backend_->ui_thread(),
                 [&] { return backend_->create_tray(*this, std::move(config)); });
}

Tray* Core::tray_by_id(std::string_view id) {
  return call_on(backend_->ui_thread(), [&] { return backend_->tray_by_id(id); });
}

Result<> Core::emit(bridge::EventName event, const Json& payload) {
  return call_on(backend_->ui_thread(), [&] { return bus_.emit(event.str(), payload); });
}

Result<> Core::emit_to(std::string_view label, bridge::EventName event, const Json& payload) {
  return call_on(backend_->ui_thread(),
                 [&] { return bus_.emit_to(std::string(label), event.str(), payload); });
}

Result<std::filesystem::path> Core::app_data_dir() {
  // Without call_on the backend is called on the caller's own thread, here and in the other
  // methods that pass straight through.
  return backend_->app_data_dir();
}

const Image* Core::default_window_icon() const {
  // Points into context_, so it stays valid as long as this object; the caller must not free it.
  return context_.default_window_icon ? &*context_.default_window_icon : nullptr;
}

std::unique_ptr<ForeignWindow> Core::focused_window() {
  return backend_->focused_window();
}

std::optional<ShortcutRefusal> Core::bind_shortcut(const std::string& accelerator,
                                                   const std::string& description,
                                                   std::function<void(App&)> action) {
  return call_on(backend_->ui_thread(), [&] {
    return backend_->bind_shortcut(*this, accelerator, description, std::move(action));
  });
}

DesktopShortcut Core::desktop_shortcut() {
  return call_on(backend_->ui_thread(), [&] { return backend_->desktop_shortcut(); });
}

bool Core::clipboard_needs_focus() {
  return backend_->clipboard_needs_focus();
}

Keystrokes& Core::keystrokes() {
  return backend_->keystrokes();
}

void Core::notify(const std::string& summary, const std::string& body) {
  backend_->notify(summary, body);
}

void Core::spawn(std::function<void()> task) {
  // A pool apart from workers_: a task that waits long on a child process then takes no thread
  // from the services or from the reading of page requests.
  command_workers_.post(std::move(task));
}

void Core::choose_file(const FileChoice& choice, FileChosen chosen) {
  backend_->choose_file(choice, std::move(chosen));
}

void Core::exit_now(int status) {
  // _Exit runs no destructors or exit handlers and flushes no streams, so the services are shut
  // down and both streams flushed by hand before it. The Exit event is not raised on this way out.
  shut_down_services();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// --- Application -------------------------------------------------------------------------------

int Core::run(RunEventHandler on_event) {
  // Set before the backend receives this object as its event sink, since calling an empty handler
  // would throw.
  on_event_ = std::move(on_event);
  if (!backend_->open(*this)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    return 1;
  }
  // Comes before add_operations, so a start that was handed over attaches no service and has none
  // to shut down.
  if (handed_to_first_instance()) {
    return 0;
  }
  add_operations();
  // Can be asked only after the services, the bus and the commands have registered theirs. An
  // unanswered call ends the start here, with status 1, instead of failing later in a page.
  if (const auto missing = router_.unregistered(); !missing.empty()) {
    for (const auto& call : missing) {
      std::fprintf(stderr, "a page calls %s, which nothing answers\n", call.c_str());
    }
    return 1;
  }
  backend_->start_pages(automation_);
  // A signal to end ends the loop, so that the services close their files as for a quit.
  backend_->end_on_signals();
  // The loop is ready: windows first (those deferred wait for their first asking), then the
  // setup hook, then the ready event.
  backend_->ui_thread().post([this] {
    for (const auto& config : context_.windows) {
      if (!config.deferred) {
        backend_->create_window(config);
      }
    }
    if (setup_) {
      // A failed setup ends the process from inside the loop: neither Ready nor Exit is raised,
      // and the start's request is not carried out.
      if (auto ready = setup_(*this); !ready) {
        std::fprintf(stderr, "error while running the application: %s\n", ready.error().c_str());
        exit_now(1);
      }
    }
    raise(Ready{});
    // Asked for by this start, with no running program to hand it to: carried out here.
    if (!request_.empty()) {
      raise(RemoteAction{request_});
    }
  });
  backend_->run_loop();
  // Raised before the shutdown, so the handler runs while the services are still up.
  raise(Exit{});
  shut_down_services();
  return 0;
}

// When another process holds the identifier, it is asked to show itself (unless this start would
// show no window, as when started hidden) or to carry out this start's request, and this one ends
// before it creates anything. Without a session bus every start runs on its own.
bool Core::handed_to_first_instance() {
  // Any answer but Second lets this process go on as a full program.
  if (backend_->claim_instance(context_.remote_actions) != Backend::Instance::Second) {
    return false;
  }
  const bool shows_a_window =
      std::any_of(context_.windows.begin(), context_.windows.end(),
                  [](const WindowConfig& config) { return config.visible; });
  // A request goes before showing a window. With a request, the first instance gets its name; with
  // none and a visible window configured, it gets an empty one; with none and only hidden windows,
  // it is not asked at all. This process ends in all three cases.
  if (!request_.empty()) {
    backend_->ask_first_instance(request_);
  } else if (shows_a_window) {
    backend_->ask_first_instance({});
  }
  return true;
}

void Core::add_operations() {
  // Lends the services the worker pool and a way to find the data directory; both refer to this
  // object, so they must not be used after it is gone.
  ServiceHost host{workers_, [this] { return app_data_dir(); }};
  for (auto& service : services_) {
    service->attach(router_, host);
  }
  bus_.add_operations(router_);
  router_.add_operation("appearance.system", [this](const Caller&, const Json&, Reply reply) {
    reply(Json(appearance_name(backend_->prefers_dark())));
  });
  for (auto& [name, body] : commands_) {
    // The body is moved out of commands_, so this method can run only once. The Reply is moved
    // into the body, which may keep it and answer later.
    router_.add_operation(
        name, [this, body = std::move(body)](const Caller&, const Json& args, Reply reply) {
          body(*this, args, std::move(reply));
        });
  }
}

void Core::raise(RunEvent event) {
  // The handler gets this function's own copy, so what it changes in the event is lost. An event
  // whose answer matters has to be passed as close_requested does it.
  on_event_(*this, event);
}

void Core::shut_down_services() {
  for (auto& service : services_) {
    service->shut_down();
  }
}

// --- Backend::Events ---------------------------------------------------------------------------

void Core::page_message(const Caller& caller, std::optional<std::string> text,
                        std::function<void(const std::string& envelope)> send) {
  Reply answer = page_reply(std::move(send), backend_->ui_thread());
  // Refused before the text is parsed, so a caller without a window cannot reach the router or put
  // work on the pool.
  if (caller.window_label.empty() || !text) {
    answer(fail("call refused: it does not come from a window of this application"));
    return;
  }
  // The caller is captured by value because the callback may run after this method has returned.
  // Each path through the callback either answers or passes the answer on to the router.
  read_request(std::move(*text), workers_, backend_->ui_thread(),
               [this, caller, answer = std::move(answer)](Request request) {
                 auto& call = request.call;
                 if (!call) {
                   answer(fail(call.error()));
                   return;
                 }
                 router_.invoke(caller, Invoke{std::move(call.value().command),
                                               std::move(call.value().args), answer});
               });
}

void Core::page_gone(const std::string& label) {
  bus_.forget(label);
}

bool Core::close_requested(const std::string& label) {
  // Kept in a local variable so that the handler's mark on it can be read back afterwards; raise()
  // would drop it.
  RunEvent event = CloseRequested(label);
  on_event_(*this, event);
  return std::get<CloseRequested>(event).prevented();
}

void Core::remote_action(const std::string& name) {
  raise(RemoteAction{name});
}

void Core::reopened() {
  raise(Reopened{});
}

void Core::appearance_changed(bool dark) {
  // The bus is used directly, so the backend must report this on the UI thread. The result can be
  // dropped: emit fails only on an invalid name, and this constant is a valid one.
  static_cast<void>(bus_.emit("appearance-changed", Json(appearance_name(dark))));
}

Result<std::unique_ptr<Application>> Builder::build_with(Context context,
                                                         const BackendFactory& make_backend) {
  // Checked before anything is moved out of the builder, so a refused context leaves its services
  // and commands in place. A successful build empties them, so a builder serves for one
  // application.
  if (!context.serve) {
    return fail("the context serves no pages");
  }
  return std::unique_ptr<Application>(
      std::make_unique<Core>(std::move(context), std::move(services_), std::move(setup_),
                             std::move(commands_), std::move(request_), automation_, make_backend));
}

}  // namespace quillory::shell
