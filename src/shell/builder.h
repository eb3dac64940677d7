#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/service.h"
#include "shell/shell.h"

namespace quillory::shell {

using SetupHook = std::function<Result<>(App&)>;
using CommandHandler = std::function<bool(App&, Invoke&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
using Action = std::function<void(App&)>;

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling (main) thread until the program ends; returns the status.
  virtual int run(RunEventHandler on_event) = 0;
};

class Builder {
 public:
  Builder& service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    commands_ = std::move(handler);
    return *this;
  }

  // An action that a later start of the program can ask this running one to carry out.
  Builder& action(std::string name, Action action) {
    actions_.insert_or_assign(std::move(name), std::move(action));
    return *this;
  }
  // This start asks for the action: the instance that runs already carries it out and this one
  // ends; when none runs, this one carries it out once it is ready.
  Builder& request(std::string name) {
    request_ = std::move(name);
    return *this;
  }

  // Implemented by the platform backend.
  Result<std::unique_ptr<Application>> build(Context context);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  CommandHandler commands_;
  std::map<std::string, Action> actions_;
  std::string request_;
};

}  // namespace quillory::shell
