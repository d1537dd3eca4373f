#pragma once

#include "text/likefold.h"
#include <vector>

struct sqlite3;

namespace modTools {

// Installs our own like(pattern, value[, escape]) on the connection: letter case is ignored
// for all of Unicode (the engine's own like folds ASCII only), "%" matches any run, "_" one
// character; with yoAsYe ё is е as well (platform::foldCase). Returns the engine's result code.
int RegisterUnicodeLike(sqlite3 *db, bool yoAsYe = false);

// Every character that our like takes for c, c included: all that share its case folding.
std::vector<char32_t> LikeSpellings(char32_t c, bool yoAsYe = false);

} // namespace modTools
