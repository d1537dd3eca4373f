#pragma once

#include "text/casefold.h"
#include "text/utf8.h"
#include <cstddef>
#include <string>
#include <vector>

// How our like reads and folds texts and matches a pattern, without Qt: shared by the like
// itself, the search store and the command line's search.
namespace modTools {

// The like's own reading of UTF-8, one character at a time: a malformed byte is read alone as
// 0x110000 plus its value, a character no valid text holds.
char32_t NextLikeChar(const unsigned char *&p, const unsigned char *end);
// Appends the text as the like compares it: every character through platform::foldCase,
// written as UTF-8; a malformed byte is kept as it is. A valid pattern folded the same way
// matches the value byte for byte exactly where the like matches it character for character.
void FoldLikeText(const char *text, size_t bytes, std::string &out, bool yoAsYe = false);

// The one reading of a text as the like folds it, each part handed to sink in turn:
// sink.ascii(char) for an ASCII character folded, sink.character(char32_t) for any other
// character folded, sink.stray(unsigned char) for a malformed byte (read alone). FoldLikeText
// and the search store's code write what they get in their own forms.
template<class Emit>
void ForEachLikeFolded(const char *text, size_t bytes, bool yoAsYe, Emit &sink)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + bytes;
    const char32_t *lower = platform::foldCaseTable(yoAsYe);
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            sink.ascii(char(lower[b]));
            ++p;
            continue;
        }
        const unsigned char *at = p;
        const char32_t c = DecodeUtf8(p, end);
        if (c >= 0x110000)
            sink.stray(*at);
        else
            sink.character(c < platform::FoldCaseTableSize ? lower[c] : platform::foldCase(c, yoAsYe));
    }
}

// "_" in a compiled pattern's characters.
constexpr char32_t LikeAnyOne = 0xFFFFFFFF;
// A pattern compiled for MatchLikePieces: its characters folded through platform::foldCase
// into chars, "%" cutting it into pieces (pieceEnd), "_" as LikeAnyOne; with an escape, the
// character after it stands for itself. False when the escape ends the pattern: it then
// matches nothing.
bool CompileLikePattern(const unsigned char *p, size_t bytes, bool yoAsYe, std::vector<char32_t> &chars,
                        std::vector<size_t> &pieceEnd, const char32_t *escape = nullptr);

// The like's procedure on folded characters. chars holds the pattern's pieces back to back
// (pieceEnd[k]: where piece k ends; "%" lies between two pieces, "_" is LikeAnyOne); the first
// piece is anchored at the value's start, the last at its end, the others go leftmost-first.
bool MatchLikePieces(const char32_t *chars, const std::vector<size_t> &pieceEnd, const char32_t *value,
                     size_t valueLen);

} // namespace modTools
