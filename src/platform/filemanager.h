#pragma once
#include <QString>
#include <functional>

namespace platform {

// Opens the file's folder in the desktop's file manager with the file selected where the
// desktop allows (Windows Explorer, the Finder, a file manager that offers the freedesktop
// FileManager1 interface); elsewhere the folder alone. False when nothing could be started.
bool showInFolder(const QString &filePath);

} // namespace platform
