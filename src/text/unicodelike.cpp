#include "text/unicodelike.h"
#include "text/casefold.h"
#include "text/utf8.h"
#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace modTools {
namespace {

using platform::foldCase;

// What a connection's like was registered with.
struct LikeMode {
    bool utf8File; // the texts may be read where they lie
    bool yoAsYe;
};

// Every character that folds to another one, sorted by what it folds to: the way back from a
// folded pattern character to the spellings a value may carry.
const std::vector<std::pair<char32_t, char32_t>> &unfoldTable()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        size_t count = 0;
        const char32_t(*pairs)[2] = platform::foldCasePairs(count);
        std::vector<std::pair<char32_t, char32_t>> t;
        t.reserve(count);
        for (size_t i = 0; i < count; ++i)
            t.emplace_back(pairs[i][1], pairs[i][0]);
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// The last UTF-8 byte of a character.
inline unsigned char lastUtf8Byte(char32_t c)
{
    return c < 0x80 ? static_cast<unsigned char>(c) : static_cast<unsigned char>(0x80 | (c & 0x3F));
}

constexpr char32_t AnyOne = LikeAnyOne;

// A pattern cut at its "%" into pieces of fixed length, folded once.
struct CompiledLike {
    std::vector<char32_t> chars;  // all pieces, back to back
    std::vector<size_t> pieceEnd; // end offset of each piece in chars
    bool valid = true;            // false: an escape at the very end matches nothing
    char32_t escape = 0;
    bool hasEscape = false;
    bool yoAsYe = false;
    std::vector<char32_t> value; // the folded value, reused from row to row
    // A value can only match when it holds one of these bytes: the last UTF-8 byte of every
    // spelling of one pattern character. Most rows of a selective search end at this test.
    unsigned char filter[4] = {};
    int filterCount = 0;
};

// Picks the pattern character for the quick test; a non-ASCII one if there is one, its last
// byte says more.
void chooseFilter(CompiledLike &c)
{
    c.filterCount = 0;
    char32_t pick = 0;
    for (char32_t ch : c.chars) {
        if (ch == AnyOne || ch >= 0x110000)
            continue;
        if (!pick || (pick < 0x80 && ch >= 0x80))
            pick = ch;
        if (pick >= 0x80)
            break;
    }
    if (!pick)
        return;
    const std::vector<char32_t> spellings = LikeSpellings(pick, c.yoAsYe);
    unsigned char bytes[4];
    int count = 0;
    for (char32_t sp : spellings) {
        const unsigned char b = lastUtf8Byte(sp);
        if (std::find(bytes, bytes + count, b) != bytes + count)
            continue;
        if (count == 4)
            return; // too many spellings to be worth it
        bytes[count++] = b;
    }
    std::copy(bytes, bytes + count, c.filter);
    c.filterCount = count;
}

void compile(CompiledLike &c, const unsigned char *p, int n, bool hasEscape, char32_t escape, bool yoAsYe)
{
    c.hasEscape = hasEscape;
    c.escape = escape;
    c.yoAsYe = yoAsYe;
    c.valid = CompileLikePattern(p, size_t(n), yoAsYe, c.chars, c.pieceEnd, hasEscape ? &escape : nullptr);
    if (c.valid)
        chooseFilter(c);
}

// Decodes and folds the value into buf; returns the number of characters. Runs once per row.
size_t foldValue(std::vector<char32_t> &buf, const unsigned char *p, int n, bool yoAsYe)
{
    if (buf.size() < size_t(n))
        buf.resize(size_t(n)); // never more characters than bytes
    const char32_t *folded = platform::foldCaseTable(yoAsYe);
    char32_t *out = buf.data();
    const unsigned char *end = p + n;
    while (p < end) {
        const char32_t c = DecodeUtf8(p, end);
        *out++ = c < platform::FoldCaseTableSize ? folded[c] : foldCase(c, yoAsYe);
    }
    return size_t(out - buf.data());
}

bool matches(CompiledLike &c, const unsigned char *p, int n)
{
    if (!c.valid)
        return false;
    if (c.filterCount) {
        bool present = false;
        for (int i = 0; i < c.filterCount && !present; ++i)
            present = std::memchr(p, c.filter[i], size_t(n)) != nullptr;
        if (!present)
            return false;
    }
    const size_t valueLen = foldValue(c.value, p, n, c.yoAsYe);
    return MatchLikePieces(c.chars.data(), c.pieceEnd, c.value.data(), valueLen);
}

} // namespace

namespace {

void deleteCompiled(void *p)
{
    delete static_cast<CompiledLike *>(p);
}

// like(pattern, value) and like(pattern, value, escape): "value LIKE pattern [ESCAPE e]".
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return; // null result, as the engine's own like gives

    bool hasEscape = false;
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        const int en = sqlite3_value_bytes(argv[2]);
        const unsigned char *ep = e;
        const unsigned char *eend = e + en;
        if (en > 0)
            escape = DecodeUtf8(ep, eend);
        if (en == 0 || ep != eend) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
    }

    static const unsigned char empty[1] = {0};
    // In a UTF-8 file a text is read where it lies; asking for it as a C string would copy it
    // only to add the terminating zero.
    const LikeMode &mode = *static_cast<const LikeMode *>(sqlite3_user_data(ctx));
    const bool inPlace = mode.utf8File && sqlite3_value_type(argv[1]) == SQLITE_TEXT;
    const unsigned char *val = inPlace ? static_cast<const unsigned char *>(sqlite3_value_blob(argv[1]))
                                       : sqlite3_value_text(argv[1]);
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
    compile(*fresh, pat ? pat : empty, pat ? pn : 0, hasEscape, escape, mode.yoAsYe);
    sqlite3_result_int(ctx, matches(*fresh, val, vn));
    // The engine keeps the compiled pattern for the following rows while the pattern stays
    // the same, and frees it when it cannot.
    sqlite3_set_auxdata(ctx, 0, fresh, deleteCompiled);
}

} // namespace

std::vector<char32_t> LikeSpellings(char32_t c, bool yoAsYe)
{
    std::vector<char32_t> out;
    const auto &unfold = unfoldTable();
    const auto addFoldingTo = [&](char32_t folded) {
        if (foldCase(folded) == folded)
            out.push_back(folded);
        auto it = std::lower_bound(unfold.begin(), unfold.end(), std::make_pair(folded, char32_t(0)));
        for (; it != unfold.end() && it->first == folded; ++it)
            out.push_back(it->second);
    };
    const char32_t folded = foldCase(c, yoAsYe);
    addFoldingTo(folded);
    if (yoAsYe && folded == foldCase(U'ё', true))
        addFoldingTo(U'ё');
    if (std::find(out.begin(), out.end(), c) == out.end())
        out.push_back(c);
    return out;
}

int RegisterUnicodeLike(sqlite3 *db, bool yoAsYe)
{
    static const LikeMode modes[2][2] = {{{false, false}, {false, true}}, {{true, false}, {true, true}}};
    bool utf8 = false;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "pragma encoding", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto *enc = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        utf8 = enc && std::strcmp(enc, "UTF-8") == 0;
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK)
        return rc;

    void *data = const_cast<LikeMode *>(&modes[utf8][yoAsYe]);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    rc = sqlite3_create_function_v2(db, "like", 2, flags, data, likeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 3, flags, data, likeFunction, nullptr, nullptr, nullptr);
    return rc;
}

} // namespace modTools
