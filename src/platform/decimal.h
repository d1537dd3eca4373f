#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Decimal numbers as our files and names write them, without Qt (see platform/text.h).
namespace platform {

// A decimal integer that fits 32 bits, written as an optional sign ("+" or "-") and ASCII
// digits, nothing else: no spaces, no other digits, no grouping. Leading zeros are allowed;
// a caller that wants a stricter or a looser form checks that itself. One reading of the rules
// for both kinds of text (UTF-16 units and bytes).
template<typename Char>
std::optional<int32_t> parseDecimal32Of(const Char *p, const Char *end)
{
    bool negative = false;
    if (p != end && (*p == Char('-') || *p == Char('+'))) {
        negative = *p == Char('-');
        ++p;
    }
    if (p == end)
        return std::nullopt;
    int64_t value = 0;
    for (; p != end; ++p) {
        if (*p < Char('0') || *p > Char('9'))
            return std::nullopt;
        value = value * 10 + (*p - Char('0'));
        // Past 2^31 nothing fits, however long the text goes on.
        if (value > int64_t(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

inline std::optional<int32_t> parseDecimal32(std::string_view text)
{
    return parseDecimal32Of(text.data(), text.data() + text.size());
}

} // namespace platform
