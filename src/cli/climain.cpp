// doradozuduzo-cli: the catalog search, book download and synchronization without a window,
// for scripts and scheduled jobs. The table of subcommands and what every one of them shares.
#include "cli/climain.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "platform/apperror.h"
#include "platform/qttexts.h"
#include <QCoreApplication>
#include <cstdio>

namespace {

struct Command {
    const char *name;
    int (*run)(const QStringList &args);
    const char *usage;
};

// One line per subcommand.
const Command Commands[] = {
        {"search", runSearch,
         "search [--author P] [--title P] [--series P] [--since DD.MM.YYYY] [--yo-as-ye] [--json] [--data "
         "DIR] "
         "[--catalog FILE] [--books DIR]"},
        {"get", runGet, "get ID [--home URL] [--data DIR] [--catalog FILE] [--books DIR]"},
        {"sync", runSync, "sync [--home URL] [--data DIR] [--catalog FILE] [--books DIR]"},
        {"serve", runServe,
         "serve [--port N] [--bind ADDR] [--home URL] [--data DIR] [--catalog FILE] [--books DIR] "
         "[--set-password | --clear-password]"},
};

void printUsage(FILE *to)
{
    QString text = QStringLiteral("Использование:\n");
    for (const Command &c : Commands)
        text += QStringLiteral("  doradozuduzo-cli ") + QString::fromUtf8(c.usage) + QLatin1Char('\n');
    text += QStringLiteral("  doradozuduzo-cli COMMAND --help | --version\n\n") + cli::exitStatusText();
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

int usageError()
{
    printUsage(stderr);
    return cli::UsageError;
}

} // namespace

int dz_cli_main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::installParserTexts();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usageError();
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        printUsage(stdout);
        return 0;
    }
    if (name == QLatin1String("--version")) {
        std::printf("%s\n", cli::versionLine().toLocal8Bit().constData());
        return 0;
    }
    for (const Command &c : Commands) {
        if (name != QLatin1String(c.name))
            continue;
        cli::setCommandUsage(QString::fromUtf8(c.usage));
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
