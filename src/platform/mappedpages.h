#pragma once
#include <cstddef>

namespace platform {

// Lets go of the whole pages of a read-only file mapping within [at, at + bytes): they no longer
// count toward the program's memory, and a later read maps them again from the system's file
// cache. Nothing where the system has no such call.
void dropMappedPages(const void *at, size_t bytes);

} // namespace platform
