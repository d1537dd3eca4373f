#pragma once
// For tests and benchmarks only, never included by the program's own files: the options as a
// new program has them before it applies the settings file.

namespace settings {

// What the options set that no lower layer's reset covers: the search while the user types
// off, the window's catalog server stopped.
void ResetOptionsForTesting();

} // namespace settings
