#pragma once
#include "searchstore/storeview.h"
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The rows of `doradozuduzo-cli search` as they are written: tab-separated or JSON Lines.
namespace cli {

// A value of the engine as the rest of the program shows it: integers in decimal, fractions in
// their shortest form, texts and bytes as UTF-8 with each malformed byte as U+FFFD and a
// leading byte order mark left out; nothing for a null.
struct EngineValue {
    std::optional<std::string> shown;
    bool integer = false;
    int64_t value = 0; // when integer
};

// The columns of a book the search store cannot show as stored (StoreView::FromEngine), read
// from the engine: author, title, series, the number as shown ("07"), the size.
struct EngineBook {
    int32_t id = 0;
    EngineValue texts[modTools::StoreView::FieldCount];
    EngineValue number;
    EngineValue size;
};

// The text of the engine's bytes as above.
std::string shownText(const unsigned char *bytes, size_t n);
// A fraction as above ("1.5", "1e+20").
std::string shownFraction(double d);

// Writes the books at these places of the view, in order, to out, a piece at a time; the books
// marked FromEngine from `engine` (in the same order). onDisk: the IDs with a file in BOOKS,
// ascending. False when the output could not be written.
bool printRows(std::FILE *out, const modTools::StoreView &view, const std::vector<size_t> &rows,
               const std::vector<EngineBook> &engine, const std::vector<int32_t> &onDisk, bool json);

// The same of books the engine found itself, every column its own.
bool printEngineRows(std::FILE *out, const std::vector<EngineBook> &books, const std::vector<int32_t> &onDisk,
                     bool json);

} // namespace cli
