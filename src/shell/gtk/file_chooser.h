// The file chooser the pages ask for, kept on the screen.

#pragma once

#include <gtk/gtk.h>

#include "shell/shell.h"

namespace quillory::shell::gtk {

// Shows a chooser over parent (or alone when there is none) and calls chosen once with the file
// the user picked, or nothing when they cancelled.
void show_file_chooser(GtkWindow* parent, const FileChoice& choice, FileChosen chosen);

}  // namespace quillory::shell::gtk
