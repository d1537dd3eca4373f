/*
 * Maps single characters to lower or upper case: those below LowerCaseTableSize by index in a
 * table built on first use, the others by binary search among the same pairs. A character without
 * a pair comes back unchanged.
 */
#include "catalog/lettercase.h"
#include <algorithm>
#include <iterator>

namespace modTools {

namespace {

#include "lettercasetables.inc"

// Characters of one and two UTF-8 bytes (Latin, Greek, Cyrillic and more) from a full table,
// the others by a search among the pairs.
struct Table {
    char32_t map[LowerCaseTableSize];
    template<size_t N>
    explicit Table(const char32_t (&pairs)[N][2])
    {
        for (char32_t c = 0; c < LowerCaseTableSize; ++c)
            map[c] = c;
        for (const auto &p : pairs)
            if (p[0] < LowerCaseTableSize)
                map[p[0]] = p[1];
    }
};

const Table &lowerTable()
{
    static const Table t(LowerPairs);
    return t;
}

const Table &upperTable()
{
    static const Table t(UpperPairs);
    return t;
}

template<size_t N>
char32_t lookUp(const char32_t (&pairs)[N][2], char32_t c)
{
    // The pairs must ascend by their first character. The search may stop at a larger key or at
    // the end, so both are ruled out before the partner is returned.
    const auto *it = std::lower_bound(std::begin(pairs), std::end(pairs), c,
                                      [](const char32_t(&p)[2], char32_t v) { return p[0] < v; });
    return it != std::end(pairs) && (*it)[0] == c ? (*it)[1] : c;
}

} // namespace

char32_t LowerCase(char32_t c)
{
    return c < LowerCaseTableSize ? lowerTable().map[c] : lookUp(LowerPairs, c);
}

char32_t UpperCase(char32_t c)
{
    return c < LowerCaseTableSize ? upperTable().map[c] : lookUp(UpperPairs, c);
}

const char32_t (*LowerCasePairs(size_t &count))[2]
{
    count = std::size(LowerPairs);
    return LowerPairs;
}

const char32_t *LowerCaseTable()
{
    // The array has LowerCaseTableSize entries and lives until the program ends.
    return lowerTable().map;
}

} // namespace modTools
