#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/window_state.h"

namespace quillory::shell::gtk {

// Keeps the size of the program's windows across runs in a file of its data folder. UI thread
// only.
class WindowMemory {
 public:
  // Without a file (no data folder) windows start at their configured size and nothing is kept.
  explicit WindowMemory(std::optional<std::filesystem::path> file);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  // Gives the window, before it is shown, its remembered size fitted to the screen's work area
  // and its maximised state, and from then on records their changes.
  void attach(GtkWindow* window, const std::string& label);

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static gboolean on_save(gpointer data);
  void record(GtkWidget* widget, const WindowSize& size);

  std::optional<std::filesystem::path> file_;
  WindowSizes sizes_;
  guint pending_save_ = 0;
};

}  // namespace quillory::shell::gtk
