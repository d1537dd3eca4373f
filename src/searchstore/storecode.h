#pragma once
#include "text/utf8.h"
#include <cstddef>
#include <cstdint>
#include <string>

// The search store's texts: folded as our like folds them (FoldLikeText), then written in a code
// that gives every small Russian and Ukrainian letter one byte instead of two. A catalog is mostly
// Russian, so a field takes little more than half the bytes of its UTF-8 and a scan reads as much
// less. Without Qt: the command line's search reads it too.
//
// The letters take the bytes that folded UTF-8 never holds: the capital Latin letters (folded
// away) and those that no valid character uses (C0, C1, F5-FD). Every other character stays in
// UTF-8, whose bytes a letter's never are, so a pattern coded the same way still matches a value
// byte for byte exactly where the like matches it character for character. A malformed byte that
// would read as a letter (C0, C1, F5-FF) is written as StoreEscape and 0x80 | (byte & 0x3F); 0xFF
// stays free to stand between values.
namespace modTools {

constexpr unsigned char StoreEscape = 0xFE;
// The bytes of е and ё: with ё taken as е a pattern's е matches either.
constexpr unsigned char StoreYe = 0x46, StoreYo = 0xF9;

// What each byte stands for on its own: a letter, 0 for a byte of UTF-8 (or ASCII, itself).
struct StoreCodeTable {
    char32_t letter[256];
    unsigned char code[0x30]; // the letters U+0430-U+045F, 0: not coded
    unsigned char ghe;        // U+0491
};
const StoreCodeTable &storeCodeTable();

// The one byte of a folded letter, 0 when it has none.
inline unsigned char StoreCodeOf(char32_t folded)
{
    const StoreCodeTable &t = storeCodeTable();
    if (folded >= 0x430 && folded < 0x460)
        return t.code[folded - 0x430];
    return folded == 0x491 ? t.ghe : 0;
}

// Appends the text folded (platform::foldCase, ё as е with yoAsYe) and coded.
void AppendStoreText(const char *text, size_t bytes, std::string &out, bool yoAsYe = false);

// Reads one character of a coded text as the like reads the folded one (NextLikeChar): a
// malformed byte comes back as 0x110000 plus its value.
inline char32_t NextStoreChar(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (const char32_t letter = storeCodeTable().letter[b]) {
        ++p;
        return letter;
    }
    if (b == StoreEscape && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        const unsigned char stray = 0xC0 | (p[1] & 0x3F);
        p += 2;
        return 0x110000 + stray;
    }
    return DecodeUtf8(p, end);
}

// Appends the folded text as UTF-8 (as FoldLikeText writes it) of the coded bytes [p, end).
void AppendStoreTextAsUtf8(const unsigned char *p, const unsigned char *end, std::string &out);

} // namespace modTools
