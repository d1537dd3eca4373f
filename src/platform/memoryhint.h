#pragma once

namespace platform {

// Gives the memory that the allocator keeps free after a large build back to the system, where
// the allocator can do that; nothing elsewhere.
void releaseFreeMemory();

} // namespace platform
