// dz_bench_sync: records per second of a synchronization from the local book server in portions
// of 1,000, end to end through doradozuduzo-cli sync (a process of its own, from its start to its
// exit) and through the synchronization window (from its start to "Синхронизация завершена."),
// on the catalog as the program makes it:
//   - 100,000 records into the large catalog, 83 % of them replacing books it holds;
//   - 600,000 records into an empty catalog;
// after each run the search rows are checked against the plain scan: through
// doradozuduzo-cli search (its saved store, made before the run) and through the window's store
// (made before the run, brought up to date afterwards as the main window does);
// beside each synchronization, the engine alone writing the same records into the same catalog
// (in order of ID, with the synchronization's cache; plainwriter.h): the synchronization is held
// to 0.8 of its best rate;
// the first doradozuduzo-cli search after the CLI's run, a whole process (the run brings the
// saved copy of the search store up to date);
// then the peak resident memory of doradozuduzo-cli sync for ordinary portions of 1,000 records,
// for a 200 MB portion (refused at the 64 MB limit) and for a portion just under the limit.
//
//     dz_bench_sync [--catalog FILE] [--records N] [--empty-records M] [--portion K] [--work DIR]
//
// Without --catalog the 1,000,000-book synthetic catalog is made in the work folder (once; it is
// reused by later runs). The catalog given is never written: every run works on a copy.
#include "benchtiming.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/catalogschema.h"
#include "plainwriter.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/testhooks.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstorekeeper.h"
#include "serverlink/frmSysn.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/serverconfig.h"
#include "session/testhooks.h"
#include "syntheticbooks.h"
#include "syntheticcatalog.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>

using bench::die;

namespace {

const QString kDone = QStringLiteral("Синхронизация завершена.");
// The write-ahead log may reach this during a run.
constexpr double MaxLogMb = 64;

struct Sample {
    qint64 count = 0;
    qint64 maxN = 0;
    qint64 maxD = 0;
    QVector<qint32> ids; // books of the catalog that the update replaces
    QStringList authors; // their authors, reused by the new books
};

Sample sampleCatalog(const QString &path, int wanted)
{
    modTools::SetCatalogPathOverride(path);
    modTools::CatalogRef conn = modTools::OpenCatalog();
    Sample s;
    const auto top = modTools::QueryRows(
            *conn, QStringLiteral("select count(*), coalesce(max(n),0), coalesce(max(d),0) from b"));
    s.count = (*top)(0, 0).toLongLong();
    s.maxN = (*top)(1, 0).toLongLong();
    s.maxD = (*top)(2, 0).toLongLong();
    if (wanted > 0) {
        const auto rows = modTools::QueryRows(
                *conn, QStringLiteral("select n, a from b where a is not null order by random() limit ?"),
                {wanted});
        for (int r = 0; rows && r < rows->rowCount(); ++r) {
            s.ids.append(qint32((*rows)(0, r).toLongLong()));
            s.authors.append((*rows)(1, r).toString());
        }
    }
    modTools::CloseCatalog(conn);
    return s;
}

// The update the server hands out: s.ids.size() records replace those books (new titles), the
// rest are new books, shuffled together; titles, series and sizes are those of the synthetic
// catalog. The times follow the catalog's newest record, three records to a second, so portions
// end inside a second. Without books to replace (the first synchronization of a library) the IDs
// grow with the time, as a library's IDs do, and the authors are the synthetic catalog's too.
void writeLibrary(const QString &dir, const Sample &s, int records)
{
    QRandomGenerator rng(20260101);
    SyntheticBooks made(20260101, records);
    QVector<qint32> ids = s.ids;
    for (qint64 id = s.maxN + 1; ids.size() < records; ++id)
        ids.append(qint32(id));
    for (int i = ids.size() - 1; i > 0 && !s.ids.isEmpty(); --i)
        std::swap(ids[i], ids[rng.bounded(i + 1)]);
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/catalog.tsv"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die(QStringLiteral("cannot write %1").arg(f.fileName()));
    const auto orNull = [](const QString &text) { return text.isEmpty() ? QStringLiteral("\\N") : text; };
    QByteArray out;
    for (int i = 0; i < records; ++i) {
        const SyntheticBook b = made.next();
        const QString author =
                s.authors.isEmpty() ? b.author : s.authors.at(rng.bounded(int(s.authors.size())));
        const QStringList fields = {QString::number(ids.at(i)),
                                    orNull(author),
                                    b.title,
                                    orNull(b.series),
                                    QString::number(b.number),
                                    QString::number(s.maxD + 1 + i / 3),
                                    QString::number(b.size)};
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    f.write(out);
}

class Server {
public:
    Server(const QString &library, int portion, const QStringList &extra = {})
    {
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/bookserver");
        m_proc.setProgram(exe);
        m_proc.setArguments(QStringList{QStringLiteral("--library"), library, QStringLiteral("--port"),
                                        QStringLiteral("0"), QStringLiteral("--portion-size"),
                                        QString::number(portion)}
                            + extra);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            die(QStringLiteral("cannot start %1").arg(exe));
        while (!m_proc.canReadLine())
            if (!m_proc.waitForReadyRead(30000))
                die(QStringLiteral("the book server did not say its port"));
        const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
        m_url = QStringLiteral("http://%1/").arg(line.section(QLatin1Char(' '), -1));
    }
    ~Server()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    QString url() const { return m_url; }

private:
    QProcess m_proc;
    QString m_url;
};

void removeCatalog(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

void copyCatalog(const QString &from, const QString &to)
{
    removeCatalog(to);
    if (from.isEmpty()) {
        QString error;
        if (!createCatalogFile(to, &error))
            die(error);
        return;
    }
    // A source opened before may still hold a write-ahead log: fold it in before copying.
    modTools::SetCatalogPathOverride(from);
    modTools::CatalogRef conn = modTools::OpenCatalog();
    modTools::ExecuteSql(*conn, QStringLiteral("pragma wal_checkpoint(truncate)"));
    modTools::CloseCatalog(conn);
    if (!QFile::copy(from, to))
        die(QStringLiteral("cannot copy %1").arg(from));
}

// Book files of some of the replaced books, so the run renames files as a user's would.
void fillBooks(const QString &dir, const Sample &s, int count)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (int i = 0; i < count && i < s.ids.size(); ++i) {
        QFile f(dir + QStringLiteral("/Старое имя.[%1].txt").arg(s.ids.at(i)));
        if (!f.open(QIODevice::WriteOnly))
            die(f.fileName());
        f.write("text");
    }
}

// The largest size the catalog's write-ahead log reached while it was watched: it only grows
// between the checkpoints of a run, so a look every few milliseconds sees its peak.
class LogWatch {
public:
    explicit LogWatch(const QString &catalog) : m_log(catalog + QStringLiteral("-wal")) {}
    void look() { m_peak = qMax(m_peak, QFileInfo(m_log).size()); }
    double peakMb() const { return double(m_peak) / (1024 * 1024); }

private:
    QString m_log;
    qint64 m_peak = 0;
};

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The whole synchronization as the user runs it: the window, modal, until it says it is done.
double syncThroughWindow(int *books, LogWatch *log)
{
    frmSysn w;
    QElapsedTimer t;
    double elapsed = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        log->look();
        if (w.cmdClose->text() == QStringLiteral("Закрыть")) {
            elapsed = seconds(t);
            if (w.Label1->text() != kDone)
                die(QStringLiteral("the synchronization stopped: %1").arg(w.Label1->text()));
            w.close();
        }
    });
    poll.start();
    t.start();
    w.exec();
    *books = w.Label2->text().section(QLatin1Char(' '), -1).toInt();
    return elapsed;
}

struct CliRun {
    int status = -1;
    double seconds = 0;
    double syncedSeconds = -1; // until "Синхронизация завершена." on stderr; the rest is the
                               // saved copy's refresh and the exit
    long peakKb = 0;
    double logPeakMb = 0;
    QByteArray out;
};

// doradozuduzo-cli sync started by /usr/bin/time, whose own tiny process forks it: a child
// forked from this large process would count this process's memory as its own.
CliRun syncThroughCli(const QString &home, const QString &catalog, const QString &books,
                      const QString &config)
{
    const QString peakFile = config + QStringLiteral("/peak.txt");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    CliRun run;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile,
             QCoreApplication::applicationDirPath() + QStringLiteral("/doradozuduzo-cli"),
             QStringLiteral("sync"), QStringLiteral("--home"), home, QStringLiteral("--catalog"), catalog,
             QStringLiteral("--books"), books});
    if (!p.waitForStarted(10000))
        die(QStringLiteral("cannot start /usr/bin/time (Debian package time)"));
    LogWatch log(catalog);
    QByteArray err;
    const auto readErr = [&] {
        err += p.readAllStandardError();
        if (run.syncedSeconds < 0 && err.contains(kDone.toUtf8() + '\n'))
            run.syncedSeconds = seconds(t);
    };
    while (!p.waitForFinished(5)) {
        log.look();
        readErr();
    }
    run.seconds = seconds(t);
    readErr();
    run.logPeakMb = log.peakMb();
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakKb =
                QString::fromUtf8(peak.readAll()).trimmed().split(QLatin1Char('\n')).constLast().toLong();
    return run;
}

// A search the rows are checked with after a synchronization.
using Check = bench::Search;

// What doradozuduzo-cli search prints for the rows: ID, author, title, series, number, on disk, size.
QByteArray printed(const std::optional<modTools::CatalogRows> &rows)
{
    QByteArray out;
    for (int r = 0; rows && r < rows->rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < rows->columnCount(); ++c) {
            const QVariant &v = (*rows)(c, r);
            line << (v.isNull() ? QString()
                             : v.typeId() == QMetaType::Bool
                             ? (v.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                             : v.toString());
        }
        out += line.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

QByteArray cliSearch(const QString &catalog, const QString &books, const QString &config, const Check &c)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/doradozuduzo-cli"),
            bench::cliSearchArgs(catalog, books, c));
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("doradozuduzo-cli search failed"));
    return p.readAllStandardOutput();
}

// The plain scan of the catalog, the rows every search is held to.
std::optional<modTools::CatalogRows> plainScan(const Check &c)
{
    return modTools::SearchBooks(c.author, c.title, c.series, c.since, modTools::SearchPlan::PlainScan);
}

// The rows through the window's store equal the plain scan's, and that store is there to answer.
int checkStoreRows(const QVector<Check> &checks)
{
    {
        modTools::CatalogRef conn = modTools::OpenCatalog();
        modTools::ExecuteSql(*conn, QStringLiteral("begin"));
        const bool ready =
                modTools::SearchStoreFor(conn->handle(), modTools::ReadCatalogStamp(conn->handle()))
                != nullptr;
        modTools::ExecuteSql(*conn, QStringLiteral("commit"));
        modTools::CloseCatalog(conn);
        if (!ready)
            die(QStringLiteral("the window's search store is not there after the synchronization"));
    }
    int rows = 0;
    for (const Check &c : checks) {
        const auto plain = plainScan(c);
        const auto stored =
                modTools::SearchBooks(c.author, c.title, c.series, c.since, modTools::SearchPlan::Store);
        if (printed(stored) != printed(plain))
            die(QStringLiteral("the store's rows differ from the plain scan's for %1/%2/%3/%4")
                        .arg(c.author, c.title, c.series)
                        .arg(c.since));
        rows += plain ? plain->rowCount() : 0;
    }
    return rows;
}

// The rows doradozuduzo-cli search prints equal the plain scan's.
int checkCliRows(const QVector<Check> &checks, const QString &catalog, const QString &books,
                 const QString &config)
{
    int rows = 0;
    for (const Check &c : checks) {
        const QByteArray plain = printed(plainScan(c));
        if (cliSearch(catalog, books, config, c) != plain)
            die(QStringLiteral("doradozuduzo-cli search differs from the plain scan for %1/%2/%3/%4")
                        .arg(c.author, c.title, c.series)
                        .arg(c.since));
        rows += int(plain.count('\n'));
    }
    return rows;
}

struct Row {
    QString what;
    int records = 0;
    double seconds = 0;
    double bound = 0;
    int checkedRows = 0;       // rows of the check searches, equal to the plain scan's
    double refreshMs = -1;     // the window's store brought up to date after the run
    double firstSearchMs = -1; // the CLI's first search after the run, a whole process
    double syncedSeconds = -1; // the CLI's run until it says it is done (the refresh follows)
    bool plain = false;        // the engine alone (plainwriter.h), the rate the others are held to
    bool compareOnly = false;  // the engine alone in the server's order: not a rate held to
    QString run;               // the synchronization it belongs to
    double logPeakMb = 0;      // the write-ahead log at its largest during the run
};

constexpr double PlainRatioBound = 0.8;
constexpr double FirstSearchBoundMs = 50;

} // namespace

int main(int argc, char *argv[])
{
    bench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption catalogOpt(QStringLiteral("catalog"),
                                        QStringLiteral("the large catalog (not written)"),
                                        QStringLiteral("FILE"));
    const QCommandLineOption recordsOpt(QStringLiteral("records"),
                                        QStringLiteral("records into the large catalog"), QStringLiteral("N"),
                                        QStringLiteral("100000"));
    const QCommandLineOption emptyOpt(QStringLiteral("empty-records"),
                                      QStringLiteral("records into an empty catalog"), QStringLiteral("M"),
                                      QStringLiteral("600000"));
    const QCommandLineOption portionOpt(QStringLiteral("portion"), QStringLiteral("records per portion"),
                                        QStringLiteral("K"), QStringLiteral("1000"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("work folder"),
                                     QStringLiteral("DIR"),
                                     QDir::tempPath() + QStringLiteral("/dz_bench_sync"));
    parser.addOptions({catalogOpt, recordsOpt, emptyOpt, portionOpt, workOpt});
    parser.addHelpOption();
    parser.process(app);
    const int records = parser.value(recordsOpt).toInt();
    const int emptyRecords = parser.value(emptyOpt).toInt();
    const int portion = parser.value(portionOpt).toInt();
    if (records < 1 || emptyRecords < 1 || portion < 1)
        die(QStringLiteral("--records, --empty-records and --portion want positive numbers"));
    const QString work = QDir(parser.value(workOpt)).absolutePath();
    QDir().mkpath(work);

    QString big = parser.value(catalogOpt);
    if (big.isEmpty()) {
        big = work + QStringLiteral("/synthetic-1000000.mdb");
        if (!QFile::exists(big)) {
            std::fprintf(stderr, "making the synthetic catalog %s...\n", qPrintable(big));
            QString error;
            if (!generateSyntheticCatalog(big, SyntheticCatalogOptions(), &error))
                die(error);
        }
    }

    // Settings and the install ID stay inside the work folder, for the window and the CLI alike.
    const QString config = work + QStringLiteral("/config");
    QDir().mkpath(config);
    setSettingsFileForTesting(config + QStringLiteral("/DoradoZuduzoApp.conf"));
    platform::setExeDirForTesting(work);
    g_bOffline = false;

    const QString catalog = work + QStringLiteral("/run.mdb");
    const QString books = work + QStringLiteral("/BOOKS");

    const Sample sample = sampleCatalog(big, int(records * 0.83));
    writeLibrary(work + QStringLiteral("/update"), sample, records);
    Sample none;
    writeLibrary(work + QStringLiteral("/first"), none, emptyRecords);

    // Searches that see the new and the replaced books: their titles, an author of replaced
    // books, the new records' day, and the whole list.
    const qint32 newDay = modTools::DateToUnix(modTools::UnixToDateTime(qint32(sample.maxD + 1)).date());
    const QString someAuthor = sample.authors.isEmpty() ? QString() : sample.authors.constFirst();
    const QVector<Check> updateChecks = {
            {{}, QStringLiteral("*тих*"), {}, 0},
            {someAuthor, {}, {}, 0},
            {QStringLiteral("*ов*"), QStringLiteral("*замок*"), {}, 0},
            {{}, {}, QStringLiteral("Мастера*"), 0},
            {{}, {}, {}, newDay},
            {{}, {}, {}, 0},
    };
    const QVector<Check> firstChecks = {
            {{}, QStringLiteral("*тих*"), {}, 0},
            {QStringLiteral("*енко"), {}, {}, 0},
            {QStringLiteral("*ов*"), QStringLiteral("*замок*"), {}, 0},
            {{}, {}, QStringLiteral("Мастера*"), 0},
            {{}, {}, {}, modTools::DateToUnix(modTools::UnixToDateTime(qint32(emptyRecords / 3)).date())},
            {{}, {}, {}, 0},
    };

    QVector<Row> rows;
    const auto measure = [&](const QString &what, const QString &source, const QString &library, double bound,
                             int expected, const QVector<Check> &checks) {
        // The engine alone, on the same records in order of ID: in portions as the synchronization
        // commits, and in one transaction; and, for comparison only, the portions as the server
        // sends them, each in order of ID, as the synchronization writes them.
        for (const int way : {0, 1, 2, 3, 4}) {
            std::fprintf(stderr, "%s through the plain writer...\n", qPrintable(what));
            copyCatalog(source, catalog);
            // 2 to 4 note the changes as the program's writer notes them.
            const PlainWrite w =
                    writePlain(catalog, library, way == 1 || way == 4 ? 0 : portion, way == 2, way >= 2);
            Row row;
            row.what = QStringLiteral("%1, SQLite alone, %2")
                               .arg(what,
                                    way == 0           ? QStringLiteral("portions")
                                            : way == 1 ? QStringLiteral("one transaction")
                                            : way == 2 ? QStringLiteral("server's portions, own notes")
                                            : way == 3 ? QStringLiteral("portions, own notes")
                                                       : QStringLiteral("one transaction, own notes"));
            row.compareOnly = way == 2;
            row.records = w.records;
            row.seconds = w.seconds;
            row.logPeakMb = w.logPeakMb;
            row.plain = true;
            row.run = what;
            if (row.records != expected)
                die(QStringLiteral("the plain writer wrote %1 records, %2 sent")
                            .arg(row.records)
                            .arg(expected));
            rows.append(row);
        }
        Server server(library, portion);
        modTools::SetHomeAddress(server.url());
        modTools::ResetConfigForTesting();
        for (const bool window : {false, true}) {
            std::fprintf(stderr, "%s through the %s...\n", qPrintable(what), window ? "window" : "CLI");
            copyCatalog(source, catalog);
            QFile::remove(modTools::SearchStore::savedPath(catalog));
            fillBooks(books, sample, 1000);
            modTools::SetCatalogPathOverride(catalog);
            modTools::SetBooksDirOverride(books);
            Row row;
            row.what = what + (window ? QStringLiteral(", window") : QStringLiteral(", CLI"));
            row.bound = bound;
            row.run = what;
            if (window) {
                // The store the main window makes once it is shown, before the user synchronizes.
                modTools::StartSearchStore();
                modTools::WaitForSearchStore();
                LogWatch log(catalog);
                row.seconds = syncThroughWindow(&row.records, &log);
                row.logPeakMb = log.peakMb();
                // What the main window does once the synchronization window is closed.
                row.refreshMs = bench::timeMs([] {
                    modTools::RefreshSearchStoreLater();
                    modTools::WaitForSearchStore();
                });
                row.checkedRows = checkStoreRows(checks);
                modTools::StopSearchStore();
            } else {
                // A search before the run leaves the saved store of the catalog as it was.
                cliSearch(catalog, books, config, checks.constFirst());
                const CliRun run = syncThroughCli(server.url(), catalog, books, config);
                if (run.status != 0)
                    die(QStringLiteral("doradozuduzo-cli sync ended with %1").arg(run.status));
                row.records = run.out.trimmed().toInt();
                row.seconds = run.seconds;
                row.syncedSeconds = run.syncedSeconds;
                row.logPeakMb = run.logPeakMb;
                // The run brought the saved copy up to date: the first search answers from it.
                row.firstSearchMs =
                        bench::timeMs([&] { cliSearch(catalog, books, config, checks.constFirst()); });
                row.checkedRows = checkCliRows(checks, catalog, books, config);
            }
            if (row.records != expected)
                die(QStringLiteral("%1 records applied, %2 sent").arg(row.records).arg(expected));
            rows.append(row);
        }
    };
    measure(QStringLiteral("%1 into %2 books").arg(records).arg(sample.count), big,
            work + QStringLiteral("/update"), 20000, records, updateChecks);
    measure(QStringLiteral("%1 into an empty catalog").arg(emptyRecords), QString(),
            work + QStringLiteral("/first"), 50000, emptyRecords, firstChecks);

    // Peak memory of the CLI: 20 ordinary portions, a 200 MB portion, one just under 64 MB.
    struct Memory {
        QString what;
        CliRun run;
        long boundKb;
    };
    QVector<Memory> memory;
    {
        Sample twenty;
        writeLibrary(work + QStringLiteral("/twenty"), twenty, 20 * portion);
    }
    const auto measureMemory = [&](const QString &what, const QStringList &fault, long boundKb) {
        Server server(work + QStringLiteral("/twenty"), portion, fault);
        std::fprintf(stderr, "peak memory: %s...\n", qPrintable(what));
        copyCatalog(QString(), catalog);
        memory.append({what, syncThroughCli(server.url(), catalog, books, config), boundKb});
    };
    {
        Server server(work + QStringLiteral("/twenty"), portion);
        std::fprintf(stderr, "peak memory: ordinary portions...\n");
        copyCatalog(QString(), catalog);
        memory.append({QStringLiteral("%1 portions of %2 records").arg(20).arg(portion),
                       syncThroughCli(server.url(), catalog, books, config), 50 * 1024});
    }
    measureMemory(QStringLiteral("a 200 MB portion (refused at the limit)"),
                  {QStringLiteral("--fault"), QStringLiteral("update:huge:200")}, 300 * 1024);
    measureMemory(QStringLiteral("a 63 MB portion (accepted)"),
                  {QStringLiteral("--fault"), QStringLiteral("update:huge:63:1")}, 300 * 1024);
    removeCatalog(catalog);
    QFile::remove(modTools::SearchStore::savedPath(catalog));

    std::printf("portions of %d records; %d records into the large catalog, %d %% of them replacing its "
                "books\n\n",
                portion, records, int(sample.ids.size() * 100 / records));
    bool allMet = true;
    std::printf("%-72s %9s %9s %10s %9s %5s %13s %11s %8s %5s\n", "synchronization", "records", "s", "rec/s",
                "bound", "met", "rows checked", "store ms", "log MB", "met");
    QHash<QString, double> best;        // the plain writer's best rate per synchronization
    QHash<QString, double> serverOrder; // its rate in the server's portions, for comparison
    for (const Row &r : rows) {
        const double rate = r.records / r.seconds;
        if (r.plain) {
            // A writer whose log outgrows the bound (one transaction for the whole run) is not
            // a rate the synchronization, which keeps the bound, is held to.
            const bool withinLog = r.logPeakMb <= MaxLogMb;
            if (!r.compareOnly && withinLog)
                best[r.run] = qMax(best.value(r.run), rate);
            if (r.compareOnly)
                serverOrder[r.run] = rate;
            std::printf("%-72s %9d %9.2f %10.0f %9s %5s %13s %11s %8.1f %5s\n", qPrintable(r.what), r.records,
                        r.seconds, rate, "", "", "", "", r.logPeakMb, withinLog ? "yes" : "over");
            continue;
        }
        const bool logMet = r.logPeakMb <= MaxLogMb;
        allMet = allMet && rate >= r.bound && logMet;
        std::printf("%-72s %9d %9.2f %10.0f %9.0f %5s %13d %11s %8.1f %5s\n", qPrintable(r.what), r.records,
                    r.seconds, rate, r.bound, rate >= r.bound ? "yes" : "NO", r.checkedRows,
                    r.refreshMs < 0 ? "" : qPrintable(QString::number(r.refreshMs, 'f', 0)), r.logPeakMb,
                    logMet ? "yes" : "NO");
    }
    std::printf("\n%-72s %14s %9s %5s\n", "doradozuduzo-cli search, the first after the run", "ms", "bound",
                "met");
    for (const Row &r : rows) {
        if (r.firstSearchMs < 0)
            continue;
        allMet = allMet && r.firstSearchMs <= FirstSearchBoundMs;
        std::printf("%-72s %14.1f %9.0f %5s\n", qPrintable(r.what), r.firstSearchMs, FirstSearchBoundMs,
                    r.firstSearchMs <= FirstSearchBoundMs ? "yes" : "NO");
    }
    std::printf("\n%-72s %9s %9s %9s %7s\n", "doradozuduzo-cli sync: until done / after (the saved copy)",
                "done s", "after s", "share", "rec/s");
    for (const Row &r : rows) {
        if (r.syncedSeconds < 0)
            continue;
        const double after = r.seconds - r.syncedSeconds;
        std::printf("%-72s %9.2f %9.2f %8.0f%% %7.0f\n", qPrintable(r.what), r.syncedSeconds, after,
                    100 * after / r.seconds, r.records / r.syncedSeconds);
    }
    std::printf("\n%-72s %14s %9s %5s %16s\n", "against the best rate of SQLite alone", "ratio", "bound",
                "met", "server's order");
    for (const Row &r : rows) {
        if (r.plain)
            continue;
        const double rate = r.records / r.seconds;
        const double ratio = rate / best.value(r.run, 1);
        allMet = allMet && ratio >= PlainRatioBound;
        std::printf("%-72s %14.2f %9.2f %5s %16.2f\n", qPrintable(r.what), ratio, PlainRatioBound,
                    ratio >= PlainRatioBound ? "yes" : "NO", rate / serverOrder.value(r.run, 1));
    }
    std::printf("\n%-74s %9s %12s %9s %5s\n", "doradozuduzo-cli sync, peak RSS", "exit", "MB", "bound MB",
                "met");
    for (const Memory &m : memory) {
        allMet = allMet && m.run.peakKb < m.boundKb;
        std::printf("%-74s %9d %12.1f %9ld %5s\n", qPrintable(m.what), m.run.status, m.run.peakKb / 1024.0,
                    m.boundKb / 1024, m.run.peakKb < m.boundKb ? "yes" : "NO");
    }
    std::printf("\nCLI: the process from its start to its exit; window: from its start to \"%s\"; SQLite\n"
                "alone: the same records read into memory first, written in order of ID with \"insert or\n"
                "replace\", the synchronization's cache, mapping and log bound, the log checkpointed at the "
                "end;\nits changes noted by the file's triggers (a note per row, as another program's), or "
                "with \"own notes\"\nas the program's writer notes them (triggers passed over, one note per "
                "book after the rows)\n",
                qPrintable(kDone));
    std::printf(
            "log MB: the catalog's write-ahead log at its largest during the run (bound %.0f MB); the best "
            "rate of\nSQLite alone is that of the writers within the bound\n",
            MaxLogMb);
    std::printf(
            "rows checked: rows of %d searches after the run, identical to the plain scan (CLI: through\n"
            "doradozuduzo-cli search and its saved store; window: through the window's store, brought up\n"
            "to date from the changed books in \"store ms\")\n",
            int(updateChecks.size()));
    return allMet ? 0 : 1;
}
