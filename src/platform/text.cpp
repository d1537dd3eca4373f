#include "platform/text.h"
#include <limits>

namespace platform {

namespace {

// One reading of the rules for both kinds of text (UTF-16 units and bytes).
template<typename Char>
std::optional<qint32> parseDecimal32Of(const Char *p, const Char *end)
{
    bool negative = false;
    if (p != end && (*p == Char('-') || *p == Char('+'))) {
        negative = *p == Char('-');
        ++p;
    }
    if (p == end)
        return std::nullopt;
    qint64 value = 0;
    for (; p != end; ++p) {
        if (*p < Char('0') || *p > Char('9'))
            return std::nullopt;
        value = value * 10 + (*p - Char('0'));
        // Past 2^31 nothing fits, however long the text goes on.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

} // namespace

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

std::optional<qint32> parseDecimal32(std::string_view text)
{
    return parseDecimal32Of(text.data(), text.data() + text.size());
}

} // namespace platform
