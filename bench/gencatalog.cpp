// dz_gencatalog <path> [--books N] [--seed S]: writes a synthetic catalog (never over a file).
#include "syntheticcatalog.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Status 2 means a wrong number of paths or an unusable option value, 1 a catalog that could not
// be made, 0 success.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption books(QStringLiteral("books"), QStringLiteral("number of books"),
                                   QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("generator seed"),
                                  QStringLiteral("S"), QStringLiteral("1"));
    parser.addOptions({books, seed});
    parser.addPositionalArgument(QStringLiteral("path"), QStringLiteral("the new catalog file"));
    parser.addHelpOption();
    // process() ends the run itself for --help and for an unknown option, so the code below sees
    // known options only.
    parser.process(app);
    // showHelp() does not return, so exactly one path is there when constFirst() takes it below.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    SyntheticCatalogOptions o;
    bool ok1 = false;
    bool ok2 = false;
    // toInt() clears its flag for text that is no number and for a number beyond int, so
    // 3000000000 is refused, not wrapped.
    o.books = parser.value(books).toInt(&ok1);
    o.seed = parser.value(seed).toULongLong(&ok2);
    if (!ok1 || !ok2 || o.books < 1) {
        std::fprintf(stderr, "--books and --seed want positive whole numbers\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!generateSyntheticCatalog(parser.positionalArguments().constFirst(), o, &error)) {
        std::fprintf(stderr, "dz_gencatalog: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d books in %.1f s\n", o.books, timer.elapsed() / 1000.0);
    return 0;
}
