/*
 * Trims spaces by moving two indexes inward before a single copy, and hands number parsing to
 * parseDecimal32Of.
 */
#include "platform/text.h"

namespace platform {

QString trimSpaces(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

std::optional<qint32> parseDecimal32(QStringView text)
{
    return parseDecimal32Of(text.utf16(), text.utf16() + text.size());
}

} // namespace platform
