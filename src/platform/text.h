#pragma once
#include <QString>

namespace platform {

// The text without its leading and trailing spaces. Only U+0020 goes: tabs, line breaks and
// other white space stay, where QString::trimmed() would take them as well.
QString trimSpaces(const QString &s);

} // namespace platform
