// dz_bench_search: times SearchBooks through the search store against the plain scan on a large
// synthetic catalog, for every pattern the store is held to, with the bound beside each figure;
// then the store's making and memory, the command-line search as a whole process against the
// sqlite3 shell running the same filter, the file's size, and the on-disk marking of 4096 rows.
#include "benchtiming.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "platform/apperror.h"
#include "searchstore/savedstore.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstorekeeper.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace modTools;
using bench::median;
using bench::timeMs;

namespace {

constexpr double SearchBoundMs = 20;
constexpr double RatioBound = 10;
constexpr double RatioAppliesFromMs = 50;
constexpr double CliBoundMs = 50;
constexpr double CliPeakBoundMb = 100;
constexpr double RssBoundMb = 200;
constexpr double FileBoundMb = 300;
constexpr double SavedRatioBound = 0.7; // the saved store copy against the catalog file

// One search of the list. A field left empty, or a since of 0, stands for a filter not given, and
// the label is only printed.
struct Query {
    QString label;
    QString author;
    QString title;
    QString series;
    qint32 since = 0;
};

// The IDs from column 0, in row order. A result that is absent and one without rows both give an
// empty list.
std::vector<qint64> idsOf(const std::optional<CatalogRows> &rows)
{
    std::vector<qint64> ids;
    if (rows)
        for (int r = 0; r < rows->rowCount(); ++r)
            ids.push_back((*rows)(0, r).toLongLong());
    return ids;
}

// Every cell of every row, as the command line prints them: the rows are identical, not only
// their IDs.
QStringList cellsOf(const std::optional<CatalogRows> &rows)
{
    // Row by row into one flat list, so two results are equal only if their rows also come in the
    // same order. A null gets a text of its own, otherwise it would compare equal to an empty
    // string.
    QStringList cells;
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        for (int c = 0; c < rows->columnCount(); ++c)
            cells << ((*rows)(c, r).isNull() ? QStringLiteral("<null>") : (*rows)(c, r).toString());
    return cells;
}

// What the window needs of a search: the rows, and the texts of those it paints at first.
constexpr int PaintedRows = 64;
// What the command line needs: every row's texts made.
void readAll(const std::optional<CatalogRows> &rows)
{
    // One cell per block is enough only while reading a text makes the texts of its whole block.
    // The step must stay equal to the block size of CatalogRows.
    for (int r = 0; rows && r < rows->rowCount(); r += CatalogRows::FillBlock)
        (void)(*rows)(1, r);
}

// Reads the texts of at most the first 64 rows and leaves out column 0, the ID. The sum of their
// lengths is 0 for an absent or empty result.
int readPainted(const std::optional<CatalogRows> &rows)
{
    int length = 0;
    for (int r = 0; rows && r < qMin(PaintedRows, rows->rowCount()); ++r)
        for (int c = 1; c < rows->columnCount(); ++c)
            length += int((*rows)(c, r).toString().size());
    return length;
}

QVector<Query> queries()
{
    const auto str = [](const char *s) { return QString::fromUtf8(s); };
    QVector<Query> out;
    const char *const patterns[] = {"*а*", "*ов*", "*шт*",     "ов*", "*ая",     "*сон", "*ович",
                                    "А*",  "*",    "*POTTER*", "*ё*", "*фёдор*", "*щъы*"};
    const char *const fields[] = {"author", "title", "series"};
    for (int f = 0; f < 3; ++f) {
        for (const char *p : patterns) {
            Query q;
            q.label = QStringLiteral("%1 %2").arg(QLatin1String(fields[f]), str(p));
            (f == 0 ? q.author : f == 1 ? q.title : q.series) = str(p);
            out << q;
        }
    }
    const qint32 june = DateToUnix(QDate(2026, 6, 1));
    out << Query{QStringLiteral("author, exact, lower case"), str("пушкин александр сергеевич"), {}, {}, 0}
        << Query{QStringLiteral("series Мастера детектива"), {}, {}, str("Мастера детектива"), 0}
        << Query{QStringLiteral("series *детектив*"), {}, {}, str("*детектив*"), 0}
        << Query{QStringLiteral("author *о*н*"), str("*о*н*"), {}, {}, 0}
        << Query{QStringLiteral("author *ов* + date 2026-06-01"), str("*ов*"), {}, {}, june}
        << Query{QStringLiteral("date only 2026-06-01"), {}, {}, {}, june}
        << Query{QStringLiteral("date only 2026-12-31"), {}, {}, {}, DateToUnix(QDate(2026, 12, 31))}
        << Query{QStringLiteral("author Достоев* + title *брат*"), str("Достоев*"), str("*брат*"), {}, 0}
        << Query{QStringLiteral("nothing: author zzzz*"), str("zzzz*"), {}, {}, 0}
        << Query{QStringLiteral("nothing: title *zzzz"), {}, str("*zzzz"), {}, 0}
        << Query{QStringLiteral("nothing: series _zz_"), {}, {}, str("_zz_"), 0}
        << Query{QStringLiteral("nothing: date 2030 + author *а*"),
                 str("*а*"),
                 {},
                 {},
                 DateToUnix(QDate(2030, 1, 1))};
    for (const bench::NamedSearch &w : bench::worstSearches())
        out << Query{w.label, w.search.author, w.search.title, w.search.series, w.search.since};
    return out;
}

// The whole command-line process, its output read to the end.
double runProcess(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(60000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (out)
        *out = p.readAllStandardOutput();
    // What went wrong is shown; the command line's note on a cut result is expected here.
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty() && !QString::fromUtf8(err).startsWith(QString::fromUtf8("Найдено больше 4096 книг")))
        std::fputs(err.constData(), stderr);
    return ms;
}

// The peak resident memory of one more run of the command line, through /usr/bin/time (its own
// small process forks it: a child of this large one would count this one's memory); -1 without it.
double cliPeakMb(const QString &cli, const QStringList &args)
{
    QTemporaryDir dir;
    const QString peak = dir.filePath(QStringLiteral("peak"));
    runProcess(QStringLiteral("/usr/bin/time"),
               QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peak, cli}
                       + args,
               nullptr);
    QFile f(peak);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n')).constLast().toDouble() / 1024;
}

// Quotes a text as an SQL literal, not for a command shell: d'or becomes 'd''or'. The finished
// statement goes to sqlite3 as one argument of a list, so no further quoting is needed.
QString shellLiteral(const QString &s)
{
    QString t = s;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bench::CatalogRun run = bench::prepareCatalog(app, QStringLiteral("timed runs per query"), 11);
    if (run.generatedMs >= 0)
        std::printf("generated in %.1f s\n", run.generatedMs / 1000);
    const QString &catalog = run.catalog;
    const int runs = run.runs;
    const int plainRuns = qMax(1, runs / 4);
    QTemporaryDir scratch;
    SetBooksDirOverride(scratch.filePath(QStringLiteral("BOOKS"))); // none: searches mark nothing
    bool allMet = true;
    const auto verdict = [&](bool met) {
        allMet = allMet && met;
        return met ? "yes" : "NO";
    };

    try {
        {
            CatalogRef conn = OpenCatalog(); // an earlier maker's file is upgraded here, once
            const auto count = QueryRows(*conn, QStringLiteral("select count(*) from b"));
            std::printf("catalog %s: %lld books; ё %s е\n", qPrintable(catalog), (*count)(0, 0).toLongLong(),
                        run.yoAsYe ? "taken as" : "not taken as");
        }
        const double rssBefore = bench::rssMb();
        const double buildMs = timeMs([] {
            StartSearchStore();
            WaitForSearchStore();
        });
        std::printf(
                "search store made in %.0f ms on the worker thread; RSS %.0f MB before, %.0f MB after\n\n",
                buildMs, rssBefore, bench::rssMb());

        std::printf("%-36s %5s %9s %9s %7s %6s %-22s %-4s %s\n", "query", "rows", "store ms", "plain ms",
                    "ratio", "same", "bound", "met", "(store's scan alone ms; every row's texts ms)");
        CatalogRef probe = OpenCatalog();
        ExecuteSql(*probe, QStringLiteral("begin"));
        const std::shared_ptr<const SearchStore> store =
                SearchStoreFor(probe->handle(), ReadCatalogStamp(probe->handle()));
        ExecuteSql(*probe, QStringLiteral("commit"));
        CloseCatalog(probe);
        if (!store)
            bench::die(QStringLiteral("the search store was not made"));
        for (const Query &q : queries()) {
            // One run of each first, so both start from a warm file cache.
            const auto stored = SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::Store);
            const auto plain = SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::PlainScan);
            QVector<double> tStore;
            QVector<double> tPlain;
            for (int i = 0; i < runs; ++i)
                tStore << timeMs([&] {
                    readPainted(SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::Store));
                });
            for (int i = 0; i < plainRuns; ++i)
                tPlain << timeMs(
                        [&] { SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::PlainScan); });
            QVector<double> tAll;
            for (int i = 0; i < runs; ++i)
                tAll << timeMs([&] {
                    readAll(SearchBooks(q.author, q.title, q.series, q.since, SearchPlan::Store));
                });
            QVector<double> tScan;
            for (int i = 0; i < runs; ++i)
                tScan << timeMs([&] {
                    store->find({q.author, q.title, q.series, q.since, run.yoAsYe}, 4096);
                });
            const double ms = median(tStore);
            const double mp = median(tPlain);
            const bool same = idsOf(stored) == idsOf(plain) && cellsOf(stored) == cellsOf(plain);
            const bool ratioApplies = mp >= RatioAppliesFromMs;
            const bool met = same && ms <= SearchBoundMs && (!ratioApplies || mp / ms >= RatioBound);
            const QString bound = ratioApplies ? QStringLiteral("<= 20 ms, >= 10x, same")
                                               : QStringLiteral("<= 20 ms, same");
            std::printf("%s %5d %9.2f %9.2f %6.1fx %6s %-22s %-4s %.2f; %.2f\n",
                        q.label.leftJustified(36).toUtf8().constData(), stored ? stored->rowCount() : 0, ms,
                        mp, mp / ms, same ? "yes" : "NO", qPrintable(bound), verdict(met), median(tScan),
                        median(tAll));
            std::fflush(stdout);
        }
        const double rssAfter = bench::rssMb();
        std::printf("\nRSS after the searches: %.0f MB (bound %.0f MB) %s\n", rssAfter, RssBoundMb,
                    verdict(rssAfter <= RssBoundMb));
        const double fileMb = double(QFileInfo(catalog).size()) / 1e6;
        std::printf("catalog file: %.0f MB (bound %.0f MB) %s\n", fileMb, FileBoundMb,
                    verdict(fileMb <= FileBoundMb));

        // The command-line search as a whole process, against the shell on the same filter.
        const QString cli =
                QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("doradozuduzo-cli"));
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        std::printf("\n%-36s %5s %9s %9s %10s %8s %-34s %s\n", "doradozuduzo-cli search", "rows", "cli ms",
                    "shell ms", "shell rows", "peak MB", "bound", "met");
        runProcess(cli,
                   {QStringLiteral("search"), QStringLiteral("--catalog"), catalog, QStringLiteral("--title"),
                    QStringLiteral("zzzz")},
                   nullptr); // the first run may have to make the saved store
        for (const Query &q : queries()) {
            const QStringList args = bench::cliSearchArgs(catalog, scratch.filePath(QStringLiteral("BOOKS")),
                                                          {q.author, q.title, q.series, q.since, run.yoAsYe});
            // The shell: the same statement with its own like, the patterns written in.
            const SearchStatement st = BuildSearchStatement(q.author, q.title, q.series, q.since);
            QString sql = st.sql;
            for (const QVariant &p : st.params)
                sql.replace(sql.indexOf(QLatin1Char('?')), 1, shellLiteral(p.toString()));
            // Its columns between tabs, as the command line prints them. Its like folds ASCII
            // letters only: where others differ in case it finds fewer rows.
            const QStringList shellArgs{QStringLiteral("-readonly"), QStringLiteral("-separator"),
                                        QStringLiteral("\t"), catalog, sql};
            QByteArray out;
            QByteArray shellOut;
            QVector<double> tCli;
            QVector<double> tShell;
            for (int i = 0; i < qMax(3, runs / 2); ++i) {
                tCli << runProcess(cli, args, i == 0 ? &out : nullptr);
                if (!shell.isEmpty())
                    tShell << runProcess(shell, shellArgs, i == 0 ? &shellOut : nullptr);
            }
            const int rows = int(out.count('\n'));
            const double mc = median(tCli);
            const double msh = shell.isEmpty() ? -1 : median(tShell);
            const double peak = cliPeakMb(cli, args);
            const bool met = mc <= CliBoundMs && (shell.isEmpty() || mc <= msh) && peak <= CliPeakBoundMb;
            std::printf("%s %5d %9.1f %9.1f %10d %8.0f %-34s %s\n",
                        q.label.leftJustified(36).toUtf8().constData(), rows, mc, msh,
                        int(shellOut.count('\n')), peak, "<= 50 ms, <= shell, <= 100 MB", verdict(met));
            std::fflush(stdout);
        }
        if (shell.isEmpty())
            std::printf("(no sqlite3 shell found: Debian package sqlite3)\n");

        // What a store that serves many searches pays to prove the saved copy whole: every block's
        // checksum (the command line's search checks only the blocks it reads).
        {
            QFile saved(SearchStore::savedPath(catalog));
            const uchar *base = saved.open(QIODevice::ReadOnly) ? saved.map(0, saved.size()) : nullptr;
            QVector<double> tCheck;
            bool whole = base != nullptr;
            for (int i = 0; base && i < qMax(runs, 11); ++i)
                tCheck << timeMs([&] {
                    StoreView view;
                    CatalogStamp stamp;
                    whole = ViewSavedStore(base, quint64(saved.size()), view, stamp) && whole;
                });
            std::printf("\nsaved store check of every block (%.0f MB): %.2f ms (median of %d), %s\n",
                        double(saved.size()) / 1e6, base ? median(tCheck) : -1.0, int(tCheck.size()),
                        whole ? "whole" : "NOT WHOLE");
            allMet = allMet && whole;
            const double ratio = double(saved.size()) / double(QFileInfo(catalog).size());
            std::printf("saved copy against the catalog file: %.1f MB, %.3fx (bound %.1fx) %s\n",
                        double(saved.size()) / 1e6, ratio, SavedRatioBound,
                        verdict(ratio <= SavedRatioBound));
            allMet = allMet && ratio <= SavedRatioBound;
        }

        // Marking: 4096 rows against 10,000 files, a quarter of them books of those rows.
        const QString books = scratch.filePath(QStringLiteral("BOOKS"));
        QDir().mkpath(books);
        for (int i = 0; i < 10000; ++i) {
            const qint32 id = i < 1024 ? i * 4 + 1 : 100000 + i;
            QFile f(books + QLatin1Char('/')
                    + BookFileName(id, QStringLiteral("Автор %1").arg(i), QStringLiteral("Книга")));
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
        std::printf(
                "\nmark 4096 rows against 10000 files: %.2f ms (median of %d), %d on disk, bound 10 ms %s\n",
                mm, int(tMark.size()), marked, verdict(mm <= 10 && marked == 1024));
        StopSearchStore();
        return allMet ? 0 : 1;
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
}
