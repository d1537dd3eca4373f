#pragma once

namespace modTools {

// An installed copy (or a folder named with --data) starts without a catalog: on first start
// an empty one is made there from the catalog maker's schema, together with its folder. A file
// that is already there, or a catalog path named outright (--catalog), is never touched; a
// portable copy's missing catalog stays an error of OpenCatalog. Raises AppError when the new
// catalog cannot be made. True when it made one.
bool CreateMissingCatalog();

} // namespace modTools
