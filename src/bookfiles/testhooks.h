#pragma once
// For tests and benchmarks only, never included by the program's own files: where the book
// files are looked for, back to a new program's.

namespace modTools {

// No --books override and no Misc/BooksFolder: BOOKS in the data folder.
void ResetBookFilesForTesting();

} // namespace modTools
