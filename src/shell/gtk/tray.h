#pragma once

#include <memory>
#include <string>

#include "shell/shell.h"

namespace quillory::shell::gtk {

class IndicatorTray : public Tray {
 public:
  virtual const std::string& id() const = 0;
};

// Creates the tray icon on the UI thread; the identifier names the folder the icon image goes to.
Result<std::unique_ptr<IndicatorTray>> make_tray(App& app, TrayConfig config,
                                                 const std::string& identifier);

}  // namespace quillory::shell::gtk
