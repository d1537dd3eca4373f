#include "platform/loadmodule.h"
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string executableFolder(std::string &error)
{
    // readlink says nothing of a truncated answer: a result that fills the buffer is read again
    // with a larger one.
    for (std::vector<char> buffer(256); buffer.size() <= (1u << 20); buffer.resize(buffer.size() * 2)) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            error = std::string("/proc/self/exe: ") + std::strerror(errno);
            return {};
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<size_t>(n));
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                error = "/proc/self/exe: not a path: " + path;
                return {};
            }
            return path.substr(0, slash + 1);
        }
    }
    error = "/proc/self/exe: the path is too long";
    return {};
}

void *loadModuleSymbol(const std::string &path, const char *symbol, std::string &error)
{
    // Bound as called, as an executable linked with the libraries is: binding all of Qt's
    // symbols at once costs over a millisecond a start.
    void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        error = dlerror();
        return nullptr;
    }
    dlerror();
    void *address = dlsym(module, symbol);
    if (!address) {
        const char *text = dlerror();
        error = text ? text : std::string(symbol) + ": the symbol is null";
        dlclose(module);
    }
    return address;
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace platform
