// dz_gencatalog <path> [--books N] [--seed S] [--stats]: writes a synthetic catalog (never over a
// file); with --stats, prints the distributions of its data (of an existing file: without making one).
#include "catalogstats.h"
#include "platform/apperror.h"
#include "syntheticcatalog.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption books(QStringLiteral("books"), QStringLiteral("number of books"),
                                   QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("generator seed"),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption stats(QStringLiteral("stats"),
                                   QStringLiteral("print the distributions of the data"));
    parser.addOptions({books, seed, stats});
    parser.addPositionalArgument(QStringLiteral("path"), QStringLiteral("the new catalog file"));
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    SyntheticCatalogOptions o;
    bool ok1 = false;
    bool ok2 = false;
    o.books = parser.value(books).toInt(&ok1);
    o.seed = parser.value(seed).toULongLong(&ok2);
    if (!ok1 || !ok2 || o.books < 1) {
        std::fprintf(stderr, "--books and --seed want positive whole numbers\n");
        return 2;
    }
    const QString path = parser.positionalArguments().constFirst();
    const auto describe = [&] {
        try {
            std::printf("%s\n", qPrintable(describeCatalog(path)));
        } catch (const AppError &e) {
            std::fprintf(stderr, "dz_gencatalog: %s\n", qPrintable(e.description()));
            return 1;
        }
        return 0;
    };
    if (parser.isSet(stats) && QFileInfo::exists(path))
        return describe();
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!generateSyntheticCatalog(path, o, &error)) {
        std::fprintf(stderr, "dz_gencatalog: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d books in %.1f s\n", o.books, timer.elapsed() / 1000.0);
    return parser.isSet(stats) ? describe() : 0;
}
