#pragma once

// "Equal apart from letter case", without Qt: two characters are equal when their case folding
// is, the simple and common mappings of the Unicode case-folding table (ς σ Σ, ſ s S, K k K
// alike; ß and "ss" not, that mapping changes the length). The catalog's like, the search store,
// the command line and the lists' order all compare through foldCase. The tables are Qt's own,
// made when the program is built.
#include <cstddef>

namespace platform {

// c folded; with yoAsYe ё and Ё fold to е as well. c itself where nothing folds it; anything
// above U+10FFFF stays as it is.
char32_t foldCase(char32_t c, bool yoAsYe = false);

// foldCase of every character below FoldCaseTableSize: one look-up, no search.
constexpr char32_t FoldCaseTableSize = 0x800;
const char32_t *foldCaseTable(bool yoAsYe = false);

// Every character that foldCase (without yoAsYe) changes, with what it gives: count pairs
// {c, foldCase(c)} in the order of c.
const char32_t (*foldCasePairs(size_t &count))[2];

// The simple upper case: how a text shows a letter in capitals.
char32_t upperCase(char32_t c);

} // namespace platform
