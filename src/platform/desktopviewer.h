#pragma once

namespace platform {

// Makes openWithViewer use the running desktop's own file associations (QDesktopServices) on
// Windows and macOS; other systems keep xdg-open, whose exit status tells a file that no
// program opens (the GUI program calls it once).
void installDesktopViewer();

} // namespace platform
