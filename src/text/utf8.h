#pragma once
#include <string>

namespace modTools {

// The reading of UTF-8 that the catalog's texts, the like and the search store share.

// The characters of three and four bytes, and the malformed bytes: see DecodeUtf8.
inline char32_t decodeLongUtf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    int extra;
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        ++p;
        return 0x110000 + b;
    }
    if (end - p <= extra) {
        ++p;
        return 0x110000 + b;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return 0x110000 + b;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF) { // overlong or beyond Unicode
        ++p;
        return 0x110000 + b;
    }
    p += extra + 1;
    return c;
}

// Decodes the character at p and moves p past it. A malformed byte is read alone as 0x110000
// plus its value, a character no valid text holds, so it only ever matches the same byte.
// The characters of one and two bytes, nearly all a catalog holds, take the short way.
inline char32_t DecodeUtf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
    if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        const char32_t c = char32_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return c;
    }
    return decodeLongUtf8(p, end);
}

// Appends the character (below 0x110000) as UTF-8.
inline void AppendUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace modTools
