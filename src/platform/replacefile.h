#pragma once
#include <QString>

// Putting a finished file into place under its final name, and keeping a half-written one from
// outliving its program.
namespace platform {

// Renames from to to, replacing a file of that name in one step; false with the reason in *error.
bool replaceFile(const QString &from, const QString &to, QString *error);

// While set, an interrupt or termination signal deletes that file before the program ends.
// An empty path clears it. Only one file at a time.
void removeOnInterrupt(const QString &path);

} // namespace platform
