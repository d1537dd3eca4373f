// doradozuduzo-cli: the catalog search, book download and synchronization without a window,
// for scripts and scheduled jobs. The commands that need Qt and what every one of them shares;
// their options and usage are optiontable.cpp's, the search is searchcommand.cpp's.
#include "cli/climain.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/searchcommand.h"
#include "platform/apperror.h"
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Command {
    const char *name;
    int (*run)(const QStringList &args);
};

const Command Commands[] = {
        {"get", runGet},
        {"sync", runSync},
        {"serve", runServe},
};

int usageError()
{
    std::fputs(cli::programUsage().c_str(), stderr);
    std::fflush(stderr);
    return cli::UsageError;
}

} // namespace

int dz_cli_main(int argc, char **argv)
{
    // The search reads the command line as it is given, as the executable does.
    if (argc >= 2 && std::string(argv[1]) == "search")
        return cli::runSearch(std::vector<std::string>(argv + 2, argv + argc));
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usageError();
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        std::fputs(cli::programUsage().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (name == QLatin1String("--version")) {
        std::printf("%s\n", cli::versionLine().c_str());
        return 0;
    }
    for (const Command &c : Commands) {
        if (name != QLatin1String(c.name))
            continue;
        try {
            return c.run(args);
        } catch (const cli::Answered &answered) {
            return answered.status;
        } catch (const AppError &e) {
            cli::note(e.description());
            return cli::Failure;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return cli::Failure;
        }
    }
    cli::note(QStringLiteral("Неизвестная команда: ") + name);
    return usageError();
}
