#pragma once

// The simple lower- and upper-case mapping of Unicode, without Qt: the same tables as Qt's
// (made from them when the program is built), for the code that must start without Qt.
#include <cstddef>

namespace modTools {

// c itself where it has no other case; anything above U+10FFFF stays as it is.
char32_t LowerCase(char32_t c);
char32_t UpperCase(char32_t c);

// Every character that has another lower case, with it: count pairs {c, LowerCase(c)} in
// the order of c.
const char32_t (*LowerCasePairs(size_t &count))[2];

// The lower case of every character below LowerCaseTableSize: one look-up, no search.
constexpr char32_t LowerCaseTableSize = 0x800;
const char32_t *LowerCaseTable();

} // namespace modTools
