// dz_bench_search: times SearchBooks against the plain scan on a large synthetic catalog, and
// the on-disk marking of 4096 rows against a BOOKS folder of 10,000 files.
#include "benchtiming.h"
#include "bookstore/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/searchbooks.h"
#include "platform/apperror.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace modTools;
using bench::median;
using bench::timeMs;

namespace {

struct Query {
    const char *label;
    QString author;
    QString title;
    QString series;
    qint32 since;
    double goalMs;
};

QVector<qint64> sortedIds(const std::optional<CatalogRows> &rows)
{
    QVector<qint64> ids;
    if (rows)
        for (int r = 0; r < rows->rowCount(); ++r)
            ids << (*rows)(0, r).toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bench::CatalogRun run = bench::prepareCatalog(app, QStringLiteral("timed runs per query"), 15);
    if (run.generatedMs >= 0)
        std::printf("generated in %.1f s\n", run.generatedMs / 1000);
    const QString &catalog = run.catalog;
    const int runs = run.runs;
    QTemporaryDir scratch;
    SetBooksDirOverride(scratch.filePath(QStringLiteral("BOOKS")));   // none: searches mark nothing

    const auto str = [](const char *s) { return QString::fromUtf8(s); };
    const Query queries[] = {
        {"author Достоев*", str("Достоев*"), {}, {}, 0, 10},
        {"title *Поттер*", {}, str("*Поттер*"), {}, 0, 5},
        {"title *сон", {}, str("*сон"), {}, 0, 100},
        {"author *ов*", str("*ов*"), {}, {}, 0, 10},
        {"author пушкин александр сергеевич", str("пушкин александр сергеевич"), {}, {}, 0, 30},
        {"author достоевский* + title *брат*", str("достоевский*"), str("*брат*"), {}, 0, 10},
        {"date only (after 2026-06-01)", {}, {}, {}, DateToUnix(QDate(2026, 6, 1)), 10},
        {"title *шт*", {}, str("*шт*"), {}, 0, 250},
    };

    try {
        CatalogRef conn = OpenCatalog();
        const auto count = QueryRows(*conn, QStringLiteral("select count(*) from b"));
        std::printf("catalog %s: %lld books, %.0f MB\n\n", qPrintable(catalog),
                    (*count)(0, 0).toLongLong(), QFileInfo(catalog).size() / 1e6);
        CloseCatalog(conn);

        std::printf("%-38s %6s %12s %12s %8s %6s %6s\n", "query", "rows", "search ms",
                    "plain ms", "ratio", "same", "goal");
        bool allMet = true;
        for (const Query &q : queries) {
            // One run of each first, so both start from a warm file cache.
            const auto indexed = SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::Store);
            const auto plain = SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::PlainScan);
            QVector<double> tIndexed;
            QVector<double> tPlain;
            for (int i = 0; i < runs; ++i) {
                tIndexed << timeMs([&] { SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::Store); });
                tPlain << timeMs([&] { SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::PlainScan); });
            }
            const double mi = median(tIndexed);
            const double mp = median(tPlain);
            const bool same = sortedIds(indexed) == sortedIds(plain);
            const bool met = same && mi <= q.goalMs;
            allMet = allMet && met;
            const QByteArray label = QString::fromUtf8(q.label).leftJustified(38).toUtf8();
            std::printf("%s %6d %12.2f %12.2f %7.1fx %6s %4.0f%s\n", label.constData(),
                        indexed ? indexed->rowCount() : 0, mi, mp, mp / mi, same ? "yes" : "NO",
                        q.goalMs, met ? "" : " MISSED");
        }

        // Marking: 4096 rows against 10,000 files, a quarter of them books of those rows.
        const QString books = scratch.filePath(QStringLiteral("BOOKS"));
        QDir().mkpath(books);
        for (int i = 0; i < 10000; ++i) {
            const qint32 id = i < 1024 ? i * 4 + 1 : 100000 + i;
            QFile f(books + QLatin1Char('/') + BookFileName(id, QStringLiteral("Автор %1").arg(i),
                                                            QStringLiteral("Книга")));
            f.open(QIODevice::WriteOnly);
        }
        QVector<QVariant> values;
        for (int r = 0; r < 4096; ++r)
            values << QVariant(qlonglong(r + 1)) << QVariant() << QVariant() << QVariant()
                   << QVariant(QString()) << QVariant(false) << QVariant(qlonglong(0));
        CatalogRows rows(7, values);
        MarkBooksOnDisk(rows);
        int marked = 0;
        for (int r = 0; r < rows.rowCount(); ++r)
            marked += rows(5, r).toBool();
        QVector<double> tMark;
        for (int i = 0; i < qMax(runs, 21); ++i)
            tMark << timeMs([&] { MarkBooksOnDisk(rows); });
        const double mm = median(tMark);
        allMet = allMet && mm <= 10 && marked == 1024;
        std::printf("\nmark 4096 rows against 10000 files: %.2f ms (median of %d), %d on disk, goal 10%s\n",
                    mm, int(tMark.size()), marked, mm <= 10 && marked == 1024 ? "" : " MISSED");
        return allMet ? 0 : 1;
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
}
