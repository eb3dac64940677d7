#include "app/config.h"

#include "app/icon_pixels.h"
#include "app/instance.h"
#include "app/palette.h"

namespace quillory {

namespace {

// The page runs its own scripts, styles, images and fonts and nothing else, and opens no
// connection: all it needs of the outside goes through the bridge, which no policy governs. The
// development server sends a wider policy of its own (vite.config.ts). Images may also be data:
// addresses, which the page makes of its own list icons and which reach nothing outside.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace

std::string_view page_origin() {
#ifdef QUILLORY_DEV_URL
  return QUILLORY_DEV_URL;
#else
  return shell::kAppOrigin;
#endif
}

std::vector<shell::Permission> permissions() {
  std::vector<shell::Permission> set;
  for (const std::string_view label : {kMainWindow, kPaletteWindow}) {
    set.push_back({std::string(label), std::string(page_origin()), bridge::calls_of_page(label)});
  }
  return set;
}

shell::Context make_context(std::span<const Asset> assets) {
  shell::WindowConfig main_window;
  main_window.label = kMainWindow;
  main_window.url = "index.html";
  main_window.title = kProductName;
  main_window.width = 800;
  main_window.height = 600;
  // The page's header, lists and dialogs are laid out to fit down to this size.
  main_window.min_width = 720;
  main_window.min_height = 480;

  // Kept ready, hidden, so that the shortcut shows it at once with its prompts loaded. Made once
  // the main window has painted (main_painted), so that loading its page (in the main window's
  // web process) does not slow the start, or earlier when first opened.
  shell::WindowConfig palette;
  palette.label = kPaletteWindow;
  palette.url = "palette.html";
  palette.title = std::string(kProductName) + " 快速粘贴";
  palette.width = 600;
  palette.height = 400;
  palette.resizable = false;
  palette.visible = false;
  palette.focused = false;
  palette.decorations = false;
  palette.always_on_top = true;
  palette.skip_taskbar = true;
  palette.hide_on_focus_out = true;
  palette.deferred = true;

  shell::Context context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.command = kCommand;
  context.identifier = kIdentifier;
  context.windows = {main_window, palette};
  context.main_window = kMainWindow;
  context.permissions = permissions();
  context.default_window_icon = shell::Image{kIconRgba, kIconWidth, kIconHeight};
  context.serve = [assets](std::string_view path) { return serve_asset(assets, path); };
  context.remote_actions = {std::string(kLibraryChangedAction), std::string(kPaletteAction)};
  context.content_security_policy = kContentSecurityPolicy;
#ifdef QUILLORY_DEV_URL
  context.dev_url = QUILLORY_DEV_URL;
#endif
  return context;
}

}  // namespace quillory
