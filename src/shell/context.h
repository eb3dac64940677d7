#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/router.h"
#include "shell/shell.h"

namespace quillory::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded assets
  std::string title;
  int width = 800;
  int height = 600;
  // The smallest size the user can shrink the window to; 0 leaves it to the toolkit.
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // Hidden as soon as it loses the keyboard focus, as a window called up for one choice is.
  bool hide_on_focus_out = false;
  // Not made at start but at its first App::get_window: its web view and web process then cost
  // the start nothing.
  bool deferred = false;
};

// One served file: decompressed contents and their content type.
struct Resource {
  std::string body;
  std::string mime_type;
};

// Everything the shell is given at build time.
struct Context {
  std::string product_name;
  std::string version;  // major.minor.micro
  std::string command;  // the program's command name, as WebDriver clients ask for it
  std::string identifier;
  std::vector<WindowConfig> windows;
  // The label of the window that file choosers sit over and that WebDriver sessions drive.
  std::string main_window;
  std::vector<Permission> permissions;
  std::optional<Image> default_window_icon;
  // Answers a request path of the app's own scheme; empty when nothing is found.
  std::function<std::optional<Resource>(std::string_view path)> serve;
  // Sent with every file of the app's own scheme as its Content-Security-Policy, when set.
  std::string content_security_policy;
  // When set, windows load their page from this development server instead of the assets.
  std::string dev_url;
  // Actions that other processes of the session may activate on the running program; each
  // arrives as a RemoteAction run event.
  std::vector<std::string> remote_actions;
};

// The address at which the app's own pages are served.
inline constexpr std::string_view kAppScheme = "quillory";
inline constexpr std::string_view kAppOrigin = "quillory://localhost";

}  // namespace quillory::shell
