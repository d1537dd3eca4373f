#pragma once
#include <QString>

// The program's own catalog server: running while the main window is open and the option
// OpdsServer of section Misc is on, on OpdsAddress and OpdsPort, on the user-interface thread's
// event loop for its downloads.
namespace opds {

// Starts, restarts or stops the server as the settings file says now.
void ApplyWindowServer();
// Stops it (the main window closes).
void StopWindowServer();
// What the settings window shows under the option: the addresses to type into a reader, why
// the server could not start, or nothing while the option is off.
QString WindowServerNote();

} // namespace opds
