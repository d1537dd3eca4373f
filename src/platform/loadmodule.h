#pragma once
// Loading a shared module into the process and finding a function in it (POSIX dlopen). Needs
// neither Qt nor anything else of the project, so a small executable can load the rest of
// itself with it.
#include <string>

namespace platform {

// The folder of the running executable, symbolic links resolved, with a "/" at its end
// (/proc/self/exe). Empty, with `error` set, when the system does not tell it.
std::string executableFolder(std::string &error);

// The address of `symbol` in the module at `path`, loaded with its symbols bound as they are called and
// none of its own offered to modules loaded later. Null, with the loader's text in `error`, when
// the module cannot be loaded or lacks the symbol.
void *loadModuleSymbol(const std::string &path, const char *symbol, std::string &error);

// Whether anything, even a dangling link, is at `path`.
bool pathExists(const std::string &path);

} // namespace platform
