#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Which book a file of the BOOKS folder holds, read from its name without Qt: the command line's
// search marks the books on disk with it.
namespace modTools {

// The ID of a name ending ".[ID].txt" (the letters in any case), or nothing. The ID has to be
// written exactly as a name carries it: decimal, no leading zeros or grouping. The ending is
// ASCII, so the name's bytes are read as they are.
std::optional<int32_t> BookIdOfName(const char *name, size_t len);

#ifndef _WIN32
// Calls visit(id, name, length) for every book file of the folder (a path in the file system's
// encoding), in the order the folder lists them, until visit returns false. Everything but
// folders counts: hidden and read-only files alike; a link counts as what it points to, a
// dangling one as a file. A folder that cannot be read has no books.
void ForEachBookFileIn(const char *dir, const std::function<bool(int32_t, const char *, size_t)> &visit);
#endif

} // namespace modTools
