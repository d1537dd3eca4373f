#pragma once
// The commands of doradozuduzo-cli behind one C entry point. The executable (front.cpp) links no
// Qt: on Linux it loads the module that holds the commands and calls this by name, elsewhere it
// is linked in. This header needs no Qt.

#if defined(_WIN32)
#define DZ_CLI_EXPORT
#else
#define DZ_CLI_EXPORT __attribute__((visibility("default")))
#endif

// What main() of the command-line tool does: the command named by argv[1], its usage, --help and
// --version. Returns the process exit status.
extern "C" DZ_CLI_EXPORT int dz_cli_main(int argc, char **argv);
