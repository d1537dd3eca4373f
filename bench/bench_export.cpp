// dz_bench_export: the export list and the collection build at their largest, 4096 books, on the
// large synthetic catalog: reading the chosen books, filling and first painting the window,
// sorting it, and building the list file with every book on disk (off-line, a converter that
// does nothing). Also a choice longer than one statement's parameters.
//
//     dz_bench_export [--catalog FILE] [--books N] [--runs K]
//
// Without --catalog the synthetic catalog is made beside the program (once; later runs reuse it).
#include "bookfiles/bookfiles.h"
#include "bookstore/ensurebookfile.h"
#include "catalog/catalog.h"
#include "export/chosenbooks.h"
#include "export/collectionbuild.h"
#include "export/frmBooks.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "windowbench.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

using bench::die;
using bench::report;
using bench::timeMs;

namespace {

constexpr int kLabelWidth = 52;

// Chosen books spread over the whole catalog, in the order a user might tick them.
QString randomChoice(QVector<qint32> ids, int count, quint64 seed)
{
    QRandomGenerator rng(seed);
    QStringList chosen;
    for (int i = 0; i < count && i < ids.size(); ++i) {
        const int j = i + int(rng.bounded(quint32(ids.size() - i)));
        std::swap(ids[i], ids[j]);
        chosen << QString::number(ids.at(i));
    }
    return chosen.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::WindowBench setup(argc, argv);
    const bench::CatalogRun &run = setup.run();
    const int runs = run.runs;

    QVector<qint32> ids;
    {
        modTools::CatalogRef conn = modTools::OpenCatalog();
        const auto rows = modTools::QueryRows(*conn, QStringLiteral("select n from b"));
        for (int r = 0; rows && r < rows->rowCount(); ++r)
            ids << qint32((*rows)(0, r).toLongLong());
        modTools::CloseCatalog(conn);
    }
    if (ids.size() < 4096)
        die(QStringLiteral("the catalog is too small for 4096 chosen books"));
    std::printf("catalog %s, %lld books\n\n", qPrintable(run.catalog), qlonglong(ids.size()));

    const QString choice = randomChoice(ids, 4096, 7);
    const QString longChoice = randomChoice(ids, qMin(int(ids.size()), 260000), 8);

    QVector<double> query, queryLong, fill, paint, sort, build;
    QVector<modTools::ChosenBook> books;
    for (int i = 0; i < runs; ++i) {
        query << timeMs([&] { books = modTools::QueryChosenBooks(choice); });
        queryLong << timeMs([&] { modTools::QueryChosenBooks(longChoice); });
    }
    if (books.size() != 4096)
        die(QStringLiteral("%1 of 4096 chosen books found").arg(books.size()));

    // Every chosen book on disk, so the build lists them all.
    const QString booksDir = modTools::GetBooksDir(true);
    for (const modTools::ChosenBook &b : books) {
        QFile f(booksDir + QLatin1Char('/') + modTools::BookFileName(b.id, b.author, b.title));
        if (!f.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write %1").arg(f.fileName()));
    }
    // A converter that returns at once.
    {
        QFile converter(modTools::ConverterPath());
        if (!converter.open(QIODevice::WriteOnly) || converter.write("#!/bin/sh\nexit 0\n") < 0)
            die(QStringLiteral("cannot write the converter"));
        converter.close();
        converter.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    g_bOffline = true;

    for (int i = 0; i < runs; ++i) {
        g_sSelectedBooks = choice;
        frmBooks w;
        QElapsedTimer t;
        t.start();
        w.show();
        if (!QTest::qWaitFor([&] { return w.lstBooks->topLevelItemCount() > 0 || !w.isVisible(); }, 20000))
            die(QStringLiteral("the list did not fill"));
        fill << double(t.nsecsElapsed()) / 1e6;
        paint << timeMs([&] { w.grab(); });
        sort << timeMs([&] { w.lstBooks_ColumnClick(1); });

        build << timeMs([&] { w.cmdCreate_Click(); });
        if (w.isVisible())
            die(QStringLiteral("the build did not start the converter"));
        const QDir dir(booksDir);
        const QStringList lists = dir.entryList({QStringLiteral("doradozuduzo*.tmp")}, QDir::Files);
        if (lists.size() != 1)
            die(QStringLiteral("%1 list files").arg(lists.size()));
        QFile list(dir.filePath(lists.first()));
        if (!list.open(QIODevice::ReadOnly) || list.readAll().count('\n') != 4097)
            die(QStringLiteral("the list file does not hold every book"));
        list.remove();
    }

    report(QStringLiteral("read 4096 chosen books"), query, kLabelWidth);
    report(QStringLiteral("read a choice of %1 (beyond one statement)")
                   .arg(longChoice.count(QLatin1Char(' ')) + 1),
           queryLong, kLabelWidth);
    report(QStringLiteral("export window: show to filled list"), fill, kLabelWidth);
    report(QStringLiteral("export window: first paint"), paint, kLabelWidth);
    report(QStringLiteral("export window: sort 4096 rows by author"), sort, kLabelWidth);
    report(QStringLiteral("build: readme, list file of 4096 books, converter"), build, kLabelWidth);
    return 0;
}
