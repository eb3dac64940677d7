#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/event_bus.h"
#include "shell/router.h"
#include "shell/worker_pool.h"

namespace quillory::shell {

// The application shell whatever the platform: it owns the router, the event bus, the services
// and the program's commands, keeps the order of a start (the single instance first, then the
// services and commands, the pages, the windows (a deferred one at its first asking), the setup
// hook, Ready and the start's own request), answers each page call exactly once, and raises the run
// events. The backend carries out the platform's part.
class Core final : public App, public Application, private Backend::Events {
 public:
  Core(Context context, std::vector<std::unique_ptr<Service>> services, SetupHook setup,
       std::vector<NamedCommand> commands, std::string request, bool automation,
       const BackendFactory& make_backend);

  // --- App ---
  Window* get_window(std::string_view label) override;
  Result<> create_tray(TrayConfig config) override;
  Tray* tray_by_id(std::string_view id) override;
  Result<> emit(bridge::EventName event, const Json& payload) override;
  Result<> emit_to(std::string_view label, bridge::EventName event, const Json& payload) override;
  Result<std::filesystem::path> app_data_dir() override;
  const Image* default_window_icon() const override;
  std::unique_ptr<ForeignWindow> focused_window() override;
  std::optional<ShortcutRefusal> bind_shortcut(const std::string& accelerator,
                                               const std::string& description,
                                               std::function<void(App&)> action) override;
  DesktopShortcut desktop_shortcut() override;
  bool clipboard_needs_focus() override;
  Keystrokes& keystrokes() override;
  void notify(const std::string& summary, const std::string& body) override;
  void spawn(std::function<void()> task) override;
  void choose_file(const FileChoice& choice, FileChosen chosen) override;
  [[noreturn]] void exit_now(int status) override;

  // --- Application ---
  int run(RunEventHandler on_event) override;

 private:
  // --- Backend::Events ---
  void page_message(const Caller& caller, std::optional<std::string> text,
                    std::function<void(const std::string& envelope)> send) override;
  void page_gone(const std::string& label) override;
  bool close_requested(const std::string& label) override;
  void remote_action(const std::string& name) override;
  void reopened() override;
  void appearance_changed(bool dark) override;

  // True when another process of the session runs the program and has been handed this start.
  bool handed_to_first_instance();
  // Attaches the services, the event bus and the commands to the router.
  void add_operations();
  void raise(RunEvent event);
  void shut_down_services();

  Context context_;
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  std::vector<NamedCommand> commands_;
  std::string request_;
  bool automation_;
  Router router_;
  WorkerPool workers_;          // the services' work, store statements among it
  WorkerPool command_workers_;  // the program's commands, which wait on child processes
  std::unique_ptr<Backend> backend_;
  RunEventHandler on_event_;
  EventBus bus_{[this](const std::string& label, const std::string& event,
                       const std::string& payload) { backend_->deliver(label, event, payload); }};
};

}  // namespace quillory::shell
