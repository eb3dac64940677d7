/*
 * Starts an application on an in-memory backend and checks at which moment its windows get made.
 * The backend notes a label for each window it creates and keeps the window in a map that answers
 * lookups. The test copies the list of labels in the setup hook and again at Ready, then compares
 * both copies with the list left after the run, so a window made too early or twice shows as an
 * extra label.
 */
#include "shell/core.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_shell.h"

namespace quillory::shell {
namespace {

// A backend whose loop runs on the test's thread and ends once nothing is queued; it records the
// windows it was asked to make.
class LoopBackend final : public Backend {
 public:
  bool open(Events&) override { return true; }
  Instance claim_instance(const std::vector<std::string>&) override { return Instance::Separate; }
  void ask_first_instance(const std::string&) override {}
  void start_pages(bool) override {}
  void create_window(const WindowConfig& config) override {
    made.push_back(config.label);
    // The map owns the window, so pointers handed out by window() last as long as the entry; a
    // second window under the same label would destroy the first.
    windows_[config.label] = std::make_unique<testing::MemoryWindow>(config.label);
  }
  Window* window(std::string_view label) override {
    const auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second.get();
  }
  void deliver(const std::string&, const std::string&, const std::string&) override {}
  void end_on_signals() override {}
  void run_loop() override {
    while (!queued_.empty()) {
      // Moved out and popped before it runs, since a task may queue further tasks; those run in
      // this same loop.
      auto task = std::move(queued_.front());
      queued_.pop_front();
      task();
    }
  }
  UiThread ui_thread() override {
    // The task captures this backend, so the returned UiThread must not be used after the backend
    // is gone.
    return {[this](std::function<void()> task) { queued_.push_back(std::move(task)); },
            [] { return true; }};
  }
  Result<> create_tray(App&, TrayConfig) override { return {}; }
  Tray* tray_by_id(std::string_view) override { return nullptr; }
  std::unique_ptr<ForeignWindow> focused_window() override { return nullptr; }
  DesktopShortcut desktop_shortcut() override { return {}; }
  bool clipboard_needs_focus() override { return false; }
  std::optional<ShortcutRefusal> bind_shortcut(App&, const std::string&, const std::string&,
                                               std::function<void(App&)>) override {
    return std::nullopt;
  }
  Keystrokes& keystrokes() override { return keys_; }
  void notify(const std::string&, const std::string&) override {}
  void choose_file(const FileChoice&, FileChosen) override {}
  Result<std::filesystem::path> app_data_dir() override { return fail("none"); }
  bool prefers_dark() override { return false; }

  std::vector<std::string> made;

 private:
  std::map<std::string, std::unique_ptr<testing::MemoryWindow>> windows_;
  std::deque<std::function<void()>> queued_;
  testing::MemoryKeystrokes keys_;
};

WindowConfig window_config(const std::string& label, bool deferred) {
  WindowConfig config;
  config.label = label;
  config.deferred = deferred;
  return config;
}

// A deferred window costs the start nothing: the setup hook and Ready find it unmade, and it is
// made once, at its first asking; a label no window has stays unanswered.
TEST(Core, MakesADeferredWindowAtItsFirstAsking) {
  Context context;
  context.windows = {window_config("main", false), window_config("palette", true)};
  context.serve = [](std::string_view) { return std::optional<Resource>(); };
  // Set by the factory passed to build_with; the setup hook dereferences it, so the factory has to
  // run first.
  LoopBackend* backend = nullptr;
  std::vector<std::string> made_at_setup;
  Builder builder;
  builder.setup([&](App&) -> Result<> {
    made_at_setup = backend->made;
    return {};
  });
  auto application = builder.build_with(std::move(context), [&](const Context&) {
    auto made = std::make_unique<LoopBackend>();
    backend = made.get();
    return made;
  });
  ASSERT_TRUE(application);

  std::vector<std::string> made_at_ready;
  Window* first = nullptr;
  Window* again = nullptr;
  // Starts as a non-null marker that is never dereferenced, so the null check at the end passes
  // only if get_window really answered null.
  Window* unknown = reinterpret_cast<Window*>(1);
  ASSERT_EQ(application.value()->run([&](App& app, RunEvent& event) {
    if (std::holds_alternative<Ready>(event)) {
      made_at_ready = backend->made;
      first = app.get_window("palette");
      again = app.get_window("palette");
      unknown = app.get_window("settings");
    }
  }),
            0);

  EXPECT_EQ(made_at_setup, std::vector<std::string>{"main"});
  EXPECT_EQ(made_at_ready, std::vector<std::string>{"main"});
  // Two askings for "palette" add one label, and asking for "settings" adds none.
  EXPECT_EQ(backend->made, (std::vector<std::string>{"main", "palette"}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->label(), "palette");
  EXPECT_EQ(again, first);
  EXPECT_EQ(unknown, nullptr);
}

}  // namespace
}  // namespace quillory::shell
