#pragma once
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace platform {

// The text without its leading and trailing spaces. Only U+0020 goes: tabs, line breaks and
// other white space stay, where QString::trimmed() would take them as well.
QString trimSpaces(const QString &s);

// A decimal integer that fits 32 bits, written as an optional sign ("+" or "-") and ASCII
// digits, nothing else: no spaces, no other digits, no grouping. Leading zeros are allowed;
// a caller that wants a stricter or a looser form checks that itself.
std::optional<qint32> parseDecimal32(QStringView text);
std::optional<qint32> parseDecimal32(std::string_view text);

} // namespace platform
