#include "catalog/unicodelike.h"
#include <QChar>
#include <sqlite3.h>
#include <cstring>
#include <vector>

namespace modTools {
namespace {

// Simple lower-case mapping, the same the search index folds with. The two ranges that
// carry nearly all of the catalog's text are done inline.
inline char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c >= 0x430 && c <= 0x45F)
        return c;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return QChar::toLower(c);
}

// Decodes one UTF-8 character; a malformed byte stands for itself in a range no valid text
// reaches, so it only ever matches the same byte.
inline char32_t nextChar(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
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
    p += extra + 1;
    return c;
}

constexpr char32_t AnyOne = 0xFFFFFFFF;   // "_" in a compiled piece

// A pattern cut at its "%" into pieces of fixed length, folded once.
struct CompiledLike {
    std::vector<char32_t> chars;       // all pieces, back to back
    std::vector<size_t> pieceEnd;      // end offset of each piece in chars
    bool valid = true;                 // false: an escape at the very end matches nothing
    char32_t escape = 0;
    bool hasEscape = false;
    std::vector<char32_t> value;       // the folded value, reused from row to row
};

void compile(CompiledLike &c, const unsigned char *p, int n, bool hasEscape, char32_t escape)
{
    c.chars.clear();
    c.pieceEnd.clear();
    c.valid = true;
    c.hasEscape = hasEscape;
    c.escape = escape;
    const unsigned char *end = p + n;
    while (p < end) {
        char32_t ch = nextChar(p, end);
        if (hasEscape && ch == escape) {
            if (p >= end) {
                c.valid = false;
                break;
            }
            c.chars.push_back(foldCase(nextChar(p, end)));
        } else if (ch == '%') {
            c.pieceEnd.push_back(c.chars.size());
        } else if (ch == '_') {
            c.chars.push_back(AnyOne);
        } else {
            c.chars.push_back(foldCase(ch));
        }
    }
    c.pieceEnd.push_back(c.chars.size());
}

inline bool pieceAt(const char32_t *piece, size_t len, const char32_t *v)
{
    for (size_t i = 0; i < len; ++i)
        if (piece[i] != AnyOne && piece[i] != v[i])
            return false;
    return true;
}

bool matches(CompiledLike &c, const unsigned char *p, int n)
{
    if (!c.valid)
        return false;
    std::vector<char32_t> &v = c.value;
    v.clear();
    const unsigned char *end = p + n;
    while (p < end)
        v.push_back(foldCase(nextChar(p, end)));

    const char32_t *pc = c.chars.data();
    const size_t pieces = c.pieceEnd.size();
    const size_t firstLen = c.pieceEnd[0];
    if (pieces == 1)
        return v.size() == firstLen && pieceAt(pc, firstLen, v.data());

    const size_t lastBegin = c.pieceEnd[pieces - 2];
    const size_t lastLen = c.pieceEnd[pieces - 1] - lastBegin;
    if (v.size() < firstLen + lastLen || !pieceAt(pc, firstLen, v.data()))
        return false;
    // The last piece is anchored at the end; the middle ones go leftmost-first between the
    // two, which is enough because every piece has a fixed length.
    size_t pos = firstLen;
    const size_t limit = v.size() - lastLen;
    for (size_t k = 1; k + 1 < pieces; ++k) {
        const size_t b = c.pieceEnd[k - 1];
        const size_t len = c.pieceEnd[k] - b;
        if (len == 0)
            continue;
        const char32_t *piece = pc + b;
        bool found = false;
        if (piece[0] != AnyOne) {
            const char32_t first = piece[0];
            for (; pos + len <= limit; ++pos) {
                if (v[pos] == first && pieceAt(piece, len, v.data() + pos)) {
                    found = true;
                    break;
                }
            }
        } else {
            for (; pos + len <= limit; ++pos) {
                if (pieceAt(piece, len, v.data() + pos)) {
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return false;
        pos += len;
    }
    return pieceAt(pc + lastBegin, lastLen, v.data() + limit);
}

void deleteCompiled(void *p)
{
    delete static_cast<CompiledLike *>(p);
}

// like(pattern, value) and like(pattern, value, escape): "value LIKE pattern [ESCAPE e]".
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return;   // null result, as the engine's own like gives

    bool hasEscape = false;
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        const int en = sqlite3_value_bytes(argv[2]);
        const unsigned char *ep = e;
        const unsigned char *eend = e + en;
        if (en > 0)
            escape = nextChar(ep, eend);
        if (en == 0 || ep != eend) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
    }

    static const unsigned char empty[1] = {0};
    const unsigned char *val = sqlite3_value_text(argv[1]);
    const int vn = sqlite3_value_bytes(argv[1]);
    if (!val)
        val = empty;

    auto *compiled = static_cast<CompiledLike *>(sqlite3_get_auxdata(ctx, 0));
    if (compiled && compiled->hasEscape == hasEscape && compiled->escape == escape) {
        sqlite3_result_int(ctx, matches(*compiled, val, vn));
        return;
    }
    const unsigned char *pat = sqlite3_value_text(argv[0]);
    const int pn = sqlite3_value_bytes(argv[0]);
    auto *fresh = new CompiledLike;
    compile(*fresh, pat ? pat : empty, pat ? pn : 0, hasEscape, escape);
    sqlite3_result_int(ctx, matches(*fresh, val, vn));
    // The engine keeps the compiled pattern for the following rows while the pattern stays
    // the same, and frees it when it cannot.
    sqlite3_set_auxdata(ctx, 0, fresh, deleteCompiled);
}

} // namespace

int RegisterUnicodeLike(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr,
                                        nullptr, nullptr);
    return rc;
}

} // namespace modTools
