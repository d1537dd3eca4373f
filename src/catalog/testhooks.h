#pragma once
// For tests and benchmarks only, never included by the program's own files: the catalog's
// process-wide state back to a new program's.

namespace modTools {

// The search store stopped and let go (its worker ended), no --catalog override, ё and е
// told apart again.
void ResetCatalogForTesting();

} // namespace modTools
