#pragma once
#include <QString>

// Putting a finished file into place under its final name.
namespace platform {

// Renames from to to, replacing a file of that name in one step (a reader sees the old file or
// the new one); false with the reason in *error.
bool replaceFile(const QString &from, const QString &to, QString *error = nullptr);

// Renames from to to only where nothing is under that name, decided in the same step as the
// rename (a file made meanwhile by someone else stays). *exists tells a name already taken from
// any other failure, whose reason goes to *error.
bool moveWithoutReplacing(const QString &from, const QString &to, bool *exists, QString *error = nullptr);

} // namespace platform
