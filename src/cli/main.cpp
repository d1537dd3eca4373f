// doradozuduzo-cli: the catalog search, book download and synchronization without a window,
// for scripts and scheduled jobs.
#include "cli/commands.h"
#include "cli/options.h"
#include "platform/apperror.h"
#include <QCoreApplication>
#include <cstdio>

namespace {

// A row ties a subcommand's name to its handler and its usage line. The handler gets the arguments
// after the name, and its return value becomes the exit status.
struct Command {
    const char *name;
    int (*run)(const QStringList &args);
    const char *usage;
};

// One line per subcommand.
const Command Commands[] = {
    {"search", runSearch,
     "search [--author P] [--title P] [--series P] [--since YYYY-MM-DD] [--catalog FILE] [--books DIR]"},
    {"get", runGet, "get ID [--home URL] [--catalog FILE] [--books DIR]"},
    {"sync", runSync, "sync [--home URL] [--catalog FILE] [--books DIR]"},
};

int usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const Command &c : Commands)
        std::fprintf(stderr, "  doradozuduzo-cli %s\n", c.usage);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // For `search --title X` this leaves search, --title, X; takeFirst below then takes the name
    // off, so the handler sees just --title, X.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const Command &c : Commands) {
        if (name != QLatin1String(c.name))
            continue;
        try {
            return c.run(args);
        } catch (const AppError &e) {
            // note masks control characters in the description. The status is 1, since 2 stands
            // for a wrong command line.
            cli::note(e.description());
            return 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "unknown command: %s\n", qPrintable(name));
    return usage();
}
