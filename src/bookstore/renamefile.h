#pragma once
#include <QString>

namespace modTools {

// Renames a file, never over an existing one. On failure asks Abort / Retry / Ignore:
// true for success or Ignore, false for Abort. Without ask, a failure is an Abort at once.
bool RenameFile(const QString &oldPath, const QString &newPath, bool ask = true);

} // namespace modTools
