// doradozuduzo-cli, the executable. On Linux it links no Qt and no archive library: the loader
// maps only the C and C++ runtime before main(), and the commands, with everything they link, come
// from a module loaded here (DZ_CLI_MODULE, relative to this executable's folder, as installed and
// as in the build tree). main() has the place for a command that needs none of that, before the
// module is loaded: a search that the saved copy of the search store answers. Elsewhere the
// commands are linked in.
#include "cli/climain.h"
#if !defined(_WIN32)
#include "cli/quicksearch.h"
#include "platform/loadmodule.h"
#include <cstdio>
#include <string>
#endif

int main(int argc, char **argv)
{
#if defined(_WIN32)
    return dz_cli_main(argc, argv);
#else
    if (const std::optional<int> status = cli::quickSearch(argc, argv))
        return *status;

    std::string error;
    const std::string folder = platform::executableFolder(error);
    const std::string path = folder + DZ_CLI_MODULE;
    void *entry = folder.empty() ? nullptr : platform::loadModuleSymbol(path, "dz_cli_main", error);
#if defined(DZ_CLI_BUILT_MODULE)
    // The build tree's executable run from a copy elsewhere (the tests make such copies) has no
    // module beside it and uses the build's one. The installed executable has no such fallback.
    if (!entry && !folder.empty() && !platform::pathExists(path)) {
        std::string ignored;
        entry = platform::loadModuleSymbol(DZ_CLI_BUILT_MODULE, "dz_cli_main", ignored);
    }
#endif
    if (!entry) {
        std::fprintf(stderr, "doradozuduzo-cli: не удалось загрузить %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return reinterpret_cast<int (*)(int, char **)>(entry)(argc, argv);
#endif
}
