#pragma once
#include "platform/decimal.h"
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace platform {

// The text without its leading and trailing spaces. Only U+0020 goes: tabs, line breaks and
// other white space stay, where QString::trimmed() would take them as well.
QString trimSpaces(const QString &s);

// parseDecimal32 (platform/decimal.h) on UTF-16 text.
std::optional<qint32> parseDecimal32(QStringView text);

} // namespace platform
