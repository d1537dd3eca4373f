#include "searchstore/storecode.h"
#include "text/likefold.h"

namespace modTools {

namespace {

// а-я, ё and the Ukrainian і ї є ґ, and the bytes they take, in the same order.
constexpr char32_t Letters[] = {0x430, 0x431, 0x432, 0x433, 0x434, 0x435, 0x436, 0x437, 0x438, 0x439,
                                0x43A, 0x43B, 0x43C, 0x43D, 0x43E, 0x43F, 0x440, 0x441, 0x442, 0x443,
                                0x444, 0x445, 0x446, 0x447, 0x448, 0x449, 0x44A, 0x44B, 0x44C, 0x44D,
                                0x44E, 0x44F, 0x451, 0x456, 0x457, 0x454, 0x491};
constexpr unsigned char Codes[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                   0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,
                                   0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC0, 0xC1, 0xF5, 0xF6,
                                   0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
static_assert(sizeof Letters / sizeof Letters[0] == sizeof Codes, "one byte a letter");
static_assert(Letters[5] == 0x435 && Codes[5] == StoreYe && Letters[32] == 0x451 && Codes[32] == StoreYo,
              "е and ё where the search looks for them");

// Whether a malformed byte, kept as it is by the fold, would read as a letter or a separator.
inline bool needsEscape(unsigned char b)
{
    return b == 0xC0 || b == 0xC1 || b >= 0xF5;
}

} // namespace

const StoreCodeTable &storeCodeTable()
{
    static const StoreCodeTable table = [] {
        StoreCodeTable t{};
        for (size_t k = 0; k < sizeof Codes; ++k) {
            t.letter[Codes[k]] = Letters[k];
            if (Letters[k] < 0x460)
                t.code[Letters[k] - 0x430] = Codes[k];
            else
                t.ghe = Codes[k];
        }
        return t;
    }();
    return table;
}

void AppendStoreText(const char *text, size_t bytes, std::string &out, bool yoAsYe)
{
    struct InStoreCode {
        std::string &out;
        void ascii(char c) { out += c; }
        void character(char32_t c)
        {
            if (const unsigned char code = StoreCodeOf(c))
                out += char(code);
            else
                AppendUtf8(c, out);
        }
        // A stray byte stays itself (only the same byte matches it), unless it reads as a letter.
        void stray(unsigned char b)
        {
            if (needsEscape(b)) {
                out += char(StoreEscape);
                out += char(0x80 | (b & 0x3F));
            } else {
                out += char(b);
            }
        }
    } sink{out};
    ForEachLikeFolded(text, bytes, yoAsYe, sink);
}

void AppendStoreTextAsUtf8(const unsigned char *p, const unsigned char *end, std::string &out)
{
    const StoreCodeTable &t = storeCodeTable();
    // No byte stands for more than two: written in place, then cut to what was written.
    const size_t at = out.size();
    out.resize(at + 2 * size_t(end - p));
    char *w = &out[at];
    for (; p < end; ++p) {
        const unsigned char b = *p;
        if (const char32_t letter = t.letter[b]) {
            w[0] = char(0xC0 | (letter >> 6));
            w[1] = char(0x80 | (letter & 0x3F));
            w += 2;
        } else if (b == StoreEscape && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *w++ = char(0xC0 | (p[1] & 0x3F));
            ++p;
        } else {
            *w++ = char(b); // itself, or (a lone escape) only in a damaged copy
        }
    }
    out.resize(size_t(w - out.data()));
}

} // namespace modTools
