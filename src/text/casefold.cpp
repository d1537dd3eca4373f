#include "text/casefold.h"
#include <algorithm>
#include <iterator>

namespace platform {

namespace {

#include "casefoldtables.inc"

constexpr char32_t SmallYo = 0x451;
constexpr char32_t SmallYe = 0x435;

// Characters of one and two UTF-8 bytes (Latin, Greek, Cyrillic and more) from a full table,
// the others by a search among the pairs.
struct Table {
    char32_t map[FoldCaseTableSize];
    template<size_t N>
    Table(const char32_t (&pairs)[N][2], bool yoAsYe)
    {
        for (char32_t c = 0; c < FoldCaseTableSize; ++c)
            map[c] = c;
        for (const auto &p : pairs)
            if (p[0] < FoldCaseTableSize)
                map[p[0]] = p[1];
        if (yoAsYe)
            for (char32_t &m : map)
                if (m == SmallYo)
                    m = SmallYe;
    }
};

const Table &foldTable(bool yoAsYe)
{
    static const Table plain(FoldPairs, false);
    static const Table yo(FoldPairs, true);
    return yoAsYe ? yo : plain;
}

const Table &upperTable()
{
    static const Table t(UpperPairs, false);
    return t;
}

template<size_t N>
char32_t lookUp(const char32_t (&pairs)[N][2], char32_t c)
{
    const auto *it = std::lower_bound(std::begin(pairs), std::end(pairs), c,
                                      [](const char32_t(&p)[2], char32_t v) { return p[0] < v; });
    return it != std::end(pairs) && (*it)[0] == c ? (*it)[1] : c;
}

} // namespace

char32_t foldCase(char32_t c, bool yoAsYe)
{
    if (c < FoldCaseTableSize)
        return foldTable(yoAsYe).map[c];
    const char32_t f = lookUp(FoldPairs, c);
    return yoAsYe && f == SmallYo ? SmallYe : f;
}

const char32_t *foldCaseTable(bool yoAsYe)
{
    return foldTable(yoAsYe).map;
}

const char32_t (*foldCasePairs(size_t &count))[2]
{
    count = std::size(FoldPairs);
    return FoldPairs;
}

char32_t upperCase(char32_t c)
{
    return c < FoldCaseTableSize ? upperTable().map[c] : lookUp(UpperPairs, c);
}

} // namespace platform
