#pragma once
// For tests and benchmarks only (the program's own files include it only where they define its
// hooks): the session's process-wide state forgotten.

namespace modTools {

// Forgets the cached configuration document, the install ID and the download's polling
// interval read with the configuration.
void ResetConfigForTesting();
// Everything the session holds back to a new program's: the above, the selection list, the
// off-line flag and the addresses given for the run.
void ResetSessionForTesting();

} // namespace modTools
