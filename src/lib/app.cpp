#include "lib/app.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/config.h"
#include "lib/palette.h"
#include "lib/tray.h"
#include "shell/utf8.h"

namespace quillory {

Result<> setup_app(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) {
    return fail("无法获取app数据目录: " + dir.error());
  }
  std::error_code error;
  // Created with 0777 less the umask, as create_directories does.
  std::filesystem::create_directories(dir.value(), error);
  if (error) {
    return fail("无法创建数据目录: " + error.message());
  }
  const auto database = dir.value() / kDatabaseFile;
  std::printf("数据库路径: %s\n", utf8_lossy(database.native()).c_str());
  std::fflush(stdout);
  if (auto tray = create_tray(app); !tray) {
    return tray;
  }
  bind_palette_shortcut(app);
  return {};
}

void handle_run_event(shell::App& app, shell::RunEvent& event) {
  if (std::holds_alternative<shell::Reopened>(event)) {
    restore_main_window(app);
    return;
  }
  auto* close = std::get_if<shell::CloseRequested>(&event);
  if (close == nullptr || close->label() != kMainWindow) {
    return;
  }
  if (shell::Window* window = app.get_window(kMainWindow)) {
    close->prevent_close();
    // A failure to hide leaves the window shown; there is nothing better to do.
    static_cast<void>(window->hide());
  }
}

}  // namespace quillory
