#pragma once

#include "shell/clipboard.h"

namespace quillory::shell::gtk {

// The session's clipboard, one for the process as the desktop's is: the page's copies write it
// and the paste puts the user's earlier text back into it.
Clipboard& desktop_clipboard();

// X11's PRIMARY selection, which some programs paste instead of the clipboard. X11 only.
Clipboard& primary_selection();

}  // namespace quillory::shell::gtk
