#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The JSON Lines form of a search's rows (--json), without Qt: the command line's search writes
// every line through here.
namespace cli {

// One book: {"id":…,"author":…,"title":…,"series":…,"number":…,"on_disk":…,"size":…}. A text
// is its UTF-8 as stored, escaped as JSON wants; an absent one (nullptr) and a number of 0 are
// null. A number or size that the catalog holds as no integer is written as its text.
struct JsonBook {
    int64_t id = 0;
    const std::string *texts[3] = {}; // author, title, series
    int64_t number = 0;
    bool onDisk = false;
    int64_t size = 0;
    const std::string *numberText = nullptr;
    const std::string *sizeText = nullptr;
};

// Appends the line, its "\n" included.
void appendJsonLine(std::string &out, const JsonBook &book);

// The text as a JSON string, in quotes.
void appendJsonString(std::string &out, const std::string &text);

// The note on stderr when a search shows MaxSearchRows books of more.
const char *moreBooksNote();

} // namespace cli
