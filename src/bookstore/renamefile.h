#pragma once
#include <QString>

namespace modTools {

// Renames a file, never over an existing one. On failure asks Abort / Retry / Ignore:
// true for success or Ignore, false for Abort.
bool RenameFile(const QString &oldPath, const QString &newPath);

} // namespace modTools
