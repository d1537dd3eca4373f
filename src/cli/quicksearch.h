#pragma once
#include <optional>

namespace cli {

// `doradozuduzo-cli search ...` answered without Qt, from the saved copy of the search store,
// when that copy shows the catalog as it is now: the exit status then. Nothing when it is not
// such a search (another command, an option or form of one it does not read, a catalog it
// cannot open, a copy that is missing, stale or damaged, a row the copy cannot show): the full
// command line answers it, prints any message, and remakes the copy.
std::optional<int> quickSearch(int argc, char **argv);

} // namespace cli
