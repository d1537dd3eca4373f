#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// `doradozuduzo-cli search ...` from the arguments after "search", without Qt: the books the
// window would list, from the saved copy of the search store when it shows the catalog as it
// is now, else from the store made or brought up to date through the engine and saved for the
// next search. Returns the exit status; messages go to stderr.
int runSearch(const std::vector<std::string> &args);

// The day as the seconds of its start (UTC), from DD.MM.YYYY or YYYY-MM-DD (two digits of day
// and month, four of the year); false for any other form and for a day that does not exist. A
// day whose seconds do not fit is the largest bound, above every record.
bool readSinceDay(const std::string &text, int32_t &seconds);

} // namespace cli
