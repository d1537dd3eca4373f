#pragma once
#include <QString>

// Putting a finished file into place under its final name.
namespace platform {

// Renames from to to, replacing a file of that name in one step (a reader sees the old file or
// the new one); false with the reason in *error.
bool replaceFile(const QString &from, const QString &to, QString *error = nullptr);

} // namespace platform
