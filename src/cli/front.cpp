// doradozuduzo-cli, the executable. On Linux it links no Qt and no archive library: the loader
// maps only the C and C++ runtime before main(). It answers the search itself; the other
// commands, with everything they link, come from a module loaded here (DZ_CLI_MODULE, relative
// to this executable's folder, as installed and as in the build tree). Elsewhere the commands
// are linked in.
#include "cli/climain.h"
#if !defined(_WIN32)
#include "cli/searchcommand.h"
#include "platform/loadmodule.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#endif

int main(int argc, char **argv)
{
#if defined(_WIN32)
    return dz_cli_main(argc, argv);
#else
    if (argc >= 2 && std::strcmp(argv[1], "search") == 0)
        return cli::runSearch(std::vector<std::string>(argv + 2, argv + argc));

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
