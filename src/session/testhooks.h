#pragma once
// For tests and benchmarks only, never included by the program's own files: the session's
// process-wide state forgotten.

namespace modTools {

// Forgets the cached configuration document and the install ID.
void ResetConfigForTesting();
// Everything the session holds back to a new program's: the above, the selection list and
// the off-line flag.
void ResetSessionForTesting();

} // namespace modTools
