#include "catalog/storeview.h"
#include "catalog/likefold.h"
#include "catalog/utf8.h"
#include "platform/casefold.h"
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace modTools {

namespace {

constexpr size_t NotFound = size_t(-1);
// Valid UTF-8 never holds this byte: it stands between the values of a buffer, so no match of a
// valid pattern runs from one value into the next, and it stands for "_" inside a compiled piece.
constexpr char Separator = char(0xFF);
constexpr char AnyOneByte = char(0xFF);
constexpr char32_t AnyOne = LikeAnyOne;
// е and ё in UTF-8: with ё taken as е, a folded pattern holds е alone, and where it does a value
// may hold either, both of two bytes.
constexpr char Ye0 = char(0xD0), Ye1 = char(0xB5);
constexpr char Yo0 = char(0xD1), Yo1 = char(0x91);

// Whether v[0, len) holds the folded piece; with yo, the piece's every е may be ё in v.
inline bool sameAt(const char *v, const char *piece, size_t len, bool yo)
{
    if (!yo)
        return std::memcmp(v, piece, len) == 0;
    for (size_t i = 0; i < len; ++i) {
        if (v[i] == piece[i])
            continue;
        if (piece[i] == Ye0 && i + 1 < len && piece[i + 1] == Ye1 && v[i] == Yo0 && v[i + 1] == Yo1) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// Which bytes of a folded piece have to be themselves in a value: all but those of its е when
// ё is taken as е.
std::vector<bool> fixedBytes(const std::string &piece, bool yo)
{
    std::vector<bool> fixed(piece.size(), true);
    if (yo)
        for (size_t i = 0; i + 1 < piece.size(); ++i)
            if (piece[i] == Ye0 && piece[i + 1] == Ye1)
                fixed[i] = fixed[i + 1] = false;
    return fixed;
}

// One field's pattern, folded: the pieces between "%" ("_" written as AnyOneByte), and for a
// pattern with "_" the characters too, matched the way the like matches them.
struct FieldPattern {
    int field = 0;
    std::vector<std::string> pieces;
    bool charLevel = false;
    bool yo = false; // ё taken as е, and the pattern holds е
    std::vector<char32_t> chars;
    std::vector<size_t> pieceEnd;

    bool anchored() const { return pieces.size() == 1 || !pieces.front().empty() || !pieces.back().empty(); }
};

bool compilePattern(const std::string &bytes, int field, bool yoAsYe, FieldPattern &out)
{
    if (bytes.empty())
        return false;
    out.field = field;
    out.pieces.assign(1, std::string());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = NextLikeChar(p, end);
        if (c == '%') {
            out.pieceEnd.push_back(out.chars.size());
            out.pieces.emplace_back();
        } else if (c == '_') {
            out.chars.push_back(AnyOne);
            out.pieces.back() += AnyOneByte;
            out.charLevel = true;
        } else {
            out.chars.push_back(platform::foldCase(c, yoAsYe));
            FoldLikeText(reinterpret_cast<const char *>(at), size_t(p - at), out.pieces.back(), yoAsYe);
            if (c >= 0x110000)
                out.charLevel = true; // a malformed byte: compared as a character of its own
        }
    }
    out.pieceEnd.push_back(out.chars.size());
    out.yo = yoAsYe
            && std::find(out.chars.begin(), out.chars.end(), platform::foldCase(U'ё', true))
                    != out.chars.end();
    return true;
}

// The first place of piece in v[from, to), or NotFound.
size_t findIn(const char *v, size_t from, size_t to, const std::string &piece, bool yo)
{
    const size_t len = piece.size();
    // With yo the piece may begin with е, whose first byte a value's ё does not share.
    if (yo && len >= 2 && piece[0] == Ye0 && piece[1] == Ye1) {
        for (; from + len <= to; ++from)
            if (sameAt(v + from, piece.data(), len, yo))
                return from;
        return NotFound;
    }
    const char first = piece[0];
    while (from + len <= to) {
        const void *hit = std::memchr(v + from, first, to - from - len + 1);
        if (!hit)
            return NotFound;
        const size_t at = size_t(static_cast<const char *>(hit) - v);
        if (sameAt(v + at + 1, piece.data() + 1, len - 1, yo))
            return at;
        from = at + 1;
    }
    return NotFound;
}

bool matchBytes(const FieldPattern &p, const char *v, size_t n)
{
    const std::vector<std::string> &ps = p.pieces;
    if (ps.size() == 1)
        return n == ps[0].size() && sameAt(v, ps[0].data(), n, p.yo);
    const std::string &first = ps.front();
    const std::string &last = ps.back();
    // An open end is no call: "*" alone passes every value.
    if (n < first.size() + last.size() || (!first.empty() && !sameAt(v, first.data(), first.size(), p.yo))
        || (!last.empty() && !sameAt(v + n - last.size(), last.data(), last.size(), p.yo)))
        return false;
    // Every piece has a fixed length, so leftmost-first between the two ends is enough.
    size_t pos = first.size();
    const size_t limit = n - last.size();
    for (size_t k = 1; k + 1 < ps.size(); ++k) {
        if (ps[k].empty())
            continue;
        const size_t at = findIn(v, pos, limit, ps[k], p.yo);
        if (at == NotFound)
            return false;
        pos = at + ps[k].size();
    }
    return true;
}

// The like's own procedure on the characters of the folded value.
bool matchChars(const FieldPattern &p, const char *v, size_t n, std::vector<char32_t> &buf)
{
    // Between one and four bytes a character.
    const size_t fixedChars = p.chars.size();
    if (n < fixedChars || (p.pieceEnd.size() == 1 && n > 4 * fixedChars))
        return false;
    if (buf.size() < n)
        buf.resize(n);
    const auto *s = reinterpret_cast<const unsigned char *>(v);
    const unsigned char *end = s + n;
    size_t valueLen = 0;
    const char32_t yo = platform::foldCase(U'ё');
    const char32_t ye = platform::foldCase(U'ё', true);
    while (s < end) {
        const char32_t c = NextLikeChar(s, end);
        buf[valueLen++] = p.yo && c == yo ? ye : c;
    }
    return MatchLikePieces(p.chars.data(), p.pieceEnd, buf.data(), valueLen);
}

// A literal run looked for across a whole buffer: two of its bytes are compared sixteen
// places at a time, the rest only where both agree. Of a Cyrillic letter the second byte says
// more than the first, so the first continuation byte is taken, else the first byte. With yo
// (ё taken as е) both are bytes that every match holds as they are, and the rest is compared
// with е standing for ё too; bestKey gives no run without such a byte.
struct Key {
    std::string bytes;
    bool yo = false;
    size_t p1 = 0;
    size_t p2 = 0;

    Key(std::string b, bool yoAsYe) : bytes(std::move(b)), yo(yoAsYe)
    {
        const std::vector<bool> fixed = fixedBytes(bytes, yo);
        p2 = bytes.size() - 1;
        while (!fixed[p2])
            --p2;
        if (bytes[0] == Separator)
            return; // one place in every value: the best byte there is
        while (!fixed[p1])
            ++p1;
        for (size_t i = p1; i < p2; ++i) {
            if (fixed[i] && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
                p1 = i;
                break;
            }
        }
    }

    size_t find(const char *hay, size_t from, size_t to) const
    {
        const size_t k = bytes.size();
        if (to < from + k)
            return NotFound;
        if (k == 1) {
            const void *hit = std::memchr(hay + from, bytes[0], to - from);
            return hit ? size_t(static_cast<const char *>(hit) - hay) : NotFound;
        }
        const size_t last = to - k; // the last place a match may start
        size_t s = from;
#if defined(__SSE2__)
        const __m128i c1 = _mm_set1_epi8(bytes[p1]);
        const __m128i c2 = _mm_set1_epi8(bytes[p2]);
        for (; s + 15 <= last; s += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + s + p1));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + s + p2));
            unsigned mask =
                    unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c1), _mm_cmpeq_epi8(b, c2))));
            while (mask) {
                const size_t at = s + size_t(__builtin_ctz(mask));
                if (sameAt(hay + at, bytes.data(), k, yo))
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; s <= last; ++s)
            if (hay[s + p1] == bytes[p1] && hay[s + p2] == bytes[p2] && sameAt(hay + s, bytes.data(), k, yo))
                return s;
        return NotFound;
    }
};

// The literal run of a pattern that is looked for across the whole buffer: the longest one, a
// run at an anchored end taken with the separator there (it then occurs once per value at
// most). Empty when the pattern has no literal character.
std::string bestKey(const FieldPattern &p, int *score)
{
    std::string best;
    *score = 0;
    const size_t last = p.pieces.size() - 1;
    for (size_t k = 0; k <= last; ++k) {
        const std::string &piece = p.pieces[k];
        // A byte that a match may hold otherwise (ё for е) says nothing by itself.
        const std::vector<bool> fixed = fixedBytes(piece, p.yo);
        size_t begin = 0;
        while (begin <= piece.size()) {
            size_t end = piece.find(AnyOneByte, begin);
            if (end == std::string::npos)
                end = piece.size();
            if (end > begin) {
                const bool atStart = k == 0 && begin == 0;
                const bool atEnd = k == last && end == piece.size();
                const int value = int(std::count(fixed.begin() + begin, fixed.begin() + end, true))
                        + (atStart ? 3 : 0) + (atEnd ? 3 : 0);
                if (value > *score) {
                    *score = value;
                    best = (atStart ? std::string(1, Separator) : std::string())
                            + piece.substr(begin, end - begin)
                            + (atEnd ? std::string(1, Separator) : std::string());
                }
            }
            begin = end + 1;
        }
    }
    return best;
}

using Field = StoreView::Field;

// Where value i of the field begins; a saved copy whose offsets run backwards or out of its
// buffer is refused here, where a search first reads them.
inline size_t valueStart(const Field &f, size_t i)
{
    const uint32_t b0 = f.begin[i];
    const uint32_t b1 = f.begin[i + 1];
    if (b0 == 0 || b1 <= b0 || b1 > f.bytes.size())
        throw DamagedStore();
    return b0;
}

} // namespace

std::string LikePatternOf(const std::string &typed)
{
    std::string p;
    p.reserve(typed.size());
    for (const char c : typed)
        if (c != '%')
            p += c == '*' ? '%' : c;
    const size_t first = p.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return p.substr(first, p.find_last_not_of(' ') - first + 1);
}

std::vector<size_t> StoreView::find(const std::string (&typed)[FieldCount], int32_t sinceUnix, size_t limit,
                                    bool yoAsYe) const
{
    std::vector<size_t> out;
    // Anchored patterns first: their test at the ends of a value is the cheapest.
    std::vector<FieldPattern> patterns;
    for (int f = 0; f < FieldCount; ++f) {
        FieldPattern p;
        if (compilePattern(typed[f], f, yoAsYe, p))
            patterns.push_back(std::move(p));
    }
    std::stable_sort(patterns.begin(), patterns.end(), [](const FieldPattern &x, const FieldPattern &y) {
        return x.anchored() && !y.anchored();
    });
    const bool byDate = sinceUnix > 0;
    const uint32_t since = uint32_t(sinceUnix);
    const size_t books = ids.size();

    std::vector<char32_t> buf;
    const auto matchesRow = [&](size_t i) {
        if (byDate && !(dates[i] > since))
            return false;
        for (const FieldPattern &p : patterns) {
            if (nulls[i] & (1u << p.field))
                return false;
            const Field &f = fields[p.field];
            const char *v = f.bytes.data() + valueStart(f, i);
            const size_t n = f.begin[i + 1] - f.begin[i] - 1;
            if (!(p.charLevel ? matchChars(p, v, n, buf) : matchBytes(p, v, n)))
                return false;
        }
        return true;
    };

    // The best literal run of all the patterns is looked for across its field's whole buffer,
    // and only the books where it occurs are tested.
    int keyField = -1;
    std::string keyBytes;
    int bestScore = 0;
    for (const FieldPattern &p : patterns) {
        int score = 0;
        std::string key = bestKey(p, &score);
        if (score > bestScore) {
            bestScore = score;
            keyBytes = std::move(key);
            keyField = p.field;
        }
    }
    // A date that leaves few books is the better guide.
    if (keyField >= 0 && byDate) {
        const size_t newer =
                size_t(std::count_if(dates.begin(), dates.end(), [&](uint32_t d) { return d > since; }));
        if (newer * 8 < books)
            keyField = -1;
    }

    if (keyField < 0) {
        for (size_t i = 0; i < books && out.size() < limit; ++i)
            if (matchesRow(i))
                out.push_back(i);
        return out;
    }

    const char keyBytes0 = keyBytes[0];
    const bool keyYo = std::find_if(patterns.begin(), patterns.end(), [&](const FieldPattern &p) {
                           return p.field == keyField;
                       })->yo;
    const Key key(std::move(keyBytes), keyYo);
    const Field &f = fields[keyField];
    const char *hay = f.bytes.data();
    const size_t total = f.bytes.size();
    size_t row = 0;
    size_t from = 0;
    while (out.size() < limit) {
        const size_t found = key.find(hay, from, total);
        if (found == NotFound)
            break;
        const size_t at = keyBytes0 == Separator ? found + 1 : found; // inside the value
        // The book whose value holds the place: usually one of the next few.
        size_t steps = 0;
        while (f.begin[row + 1] <= at && ++steps < 16)
            ++row;
        if (f.begin[row + 1] <= at)
            row = size_t(std::upper_bound(f.begin.begin() + row, f.begin.end(), uint32_t(at))
                         - f.begin.begin())
                    - 1;
        if (row >= books)
            throw DamagedStore(); // offsets out of order
        if (matchesRow(row))
            out.push_back(row);
        // The separator may begin the next match; a damaged copy must not hold the search in place.
        from = std::max<size_t>(f.begin[row + 1] - 1, found + 1);
    }
    return out;
}

std::vector<uint32_t> StoreView::capitalBlocks(const uint8_t *counts, size_t books)
{
    // Block by block, the sum of a whole block without a test per value: the check of a mapped
    // copy makes them all again.
    std::vector<uint32_t> blocks((books + CapitalBlock - 1) / CapitalBlock + 1);
    uint32_t total = 0;
    size_t b = 0;
    for (; (b + 1) * CapitalBlock <= books; ++b) {
        blocks[b] = total;
        uint32_t sum = 0;
        for (size_t k = 0; k < CapitalBlock; ++k)
            sum += counts[b * CapitalBlock + k];
        total += sum;
    }
    if (b * CapitalBlock < books) {
        blocks[b++] = total;
        for (size_t i = (b - 1) * CapitalBlock; i < books; ++i)
            total += counts[i];
    }
    blocks[b] = total;
    return blocks;
}

uint32_t StoreView::capitalsStart(int field, size_t i) const
{
    const Field &f = fields[field];
    if (i == ids.size())
        return f.caseBlock[f.caseBlock.size() - 1];
    const size_t block = i / CapitalBlock;
    uint32_t at = f.caseBlock[block];
    size_t k = block * CapitalBlock;
#if defined(__SSE2__)
    // Sixteen counts at a time: every shown text asks for this.
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= i; k += 16) {
        const __m128i sums =
                _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&f.caseCount[k])), zero);
        at += uint32_t(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (; k < i; ++k)
        at += f.caseCount[k];
    return at;
}

// The value and the capitals of book i's field where they hold together, else false.
bool StoreView::shownParts(int field, size_t i, Shown &parts) const
{
    const Field &f = fields[field];
    const uint32_t b0 = f.begin[i];
    const uint32_t b1 = f.begin[i + 1];
    const uint32_t capitals = capitalsStart(field, i);
    if (b0 == 0 || b1 <= b0 || b1 > f.bytes.size() || capitals > f.casePos.size()
        || f.casePos.size() - capitals < f.caseCount[i])
        return false;
    parts.p = reinterpret_cast<const unsigned char *>(f.bytes.data() + b0);
    parts.end = reinterpret_cast<const unsigned char *>(f.bytes.data() + b1 - 1);
    parts.mark = f.casePos.data() + capitals;
    parts.lastMark = parts.mark + f.caseCount[i];
    return true;
}

bool StoreView::canShow(size_t i) const
{
    Shown parts;
    for (int f = 0; f < FieldCount; ++f)
        if (!(nulls[i] & (1u << f)) && !shownParts(f, i, parts))
            return false;
    return true;
}

void StoreView::appendShown(int field, size_t i, std::string &out) const
{
    Shown parts;
    if (!shownParts(field, i, parts))
        throw DamagedStore();
    const unsigned char *p = parts.p;
    const unsigned char *const end = parts.end;
    const uint8_t *mark = parts.mark;
    const uint8_t *const lastMark = parts.lastMark;
    // The folded text as it is, but for the characters written in capitals: the runs between
    // them are copied whole.
    const unsigned char *run = p;
    size_t index = 0;
    for (; mark < lastMark; ++mark) {
        for (; index < *mark && p < end; ++index)
            DecodeUtf8(p, end);
        if (p == end)
            break;
        out.append(reinterpret_cast<const char *>(run), size_t(p - run));
        const unsigned char *at = p;
        const char32_t c = platform::upperCase(NextLikeChar(p, end));
        ++index;
        run = p;
        if (c >= 0x110000) {
            out.append(reinterpret_cast<const char *>(at), size_t(p - at)); // only a damaged copy has these
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            const char b[] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            out.append(b, 2);
        } else if (c < 0x10000) {
            const char b[] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                              char(0x80 | (c & 0x3F))};
            out.append(b, 3);
        } else {
            const char b[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                              char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            out.append(b, 4);
        }
    }
    out.append(reinterpret_cast<const char *>(run), size_t(end - run));
}

} // namespace modTools
