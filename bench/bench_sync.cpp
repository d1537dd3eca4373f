// dz_bench_sync: records per second of a synchronization from the local book server, end to end
// through the synchronization window (HTTP, XML, the catalog with its search index, a yield after
// every record), into an empty catalog and into the large synthetic one; then the same work taken
// apart: loading the portions alone, applying them alone, applying them to the bare table, and the
// window's per-record label update with its yield.
//
//     dz_bench_sync [--catalog FILE] [--records N] [--portion K] [--work DIR]
//
// Without --catalog the 1,000,000-book synthetic catalog is made in the work folder (once; it is
// reused by later runs). The catalog given is never written: every run works on a copy.
#include "benchtiming.h"
#include "bookstore/bookfiles.h"
#include "catalog/catalog.h"
#include "catalogschema.h"
#include "platform/events.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "serverlink/frmSysn.h"
#include "serverlink/homeaddress.h"
#include "serverlink/offline.h"
#include "serverlink/portionapply.h"
#include "serverlink/serverconfig.h"
#include "syntheticcatalog.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>

using bench::die;

namespace {

const QString kDone = QStringLiteral("Синхронизация завершена.");

QString tsvField(const QString &value)
{
    if (value.isNull())
        return QStringLiteral("\\N");
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return out;
}

struct Sample {
    qint64 count = 0;
    qint64 maxN = 0;
    qint64 maxD = 0;
    QVector<qint32> ids;      // books that the update changes
    QStringList authors;      // their authors, reused by the new books
};

Sample sampleCatalog(const QString &path, int wanted)
{
    modTools::SetCatalogPathOverride(path);
    modTools::CatalogRef conn = modTools::OpenCatalog();
    Sample s;
    const auto top = modTools::QueryRows(*conn, QStringLiteral("select count(*), coalesce(max(n),0), coalesce(max(d),0) from b"));
    s.count = (*top)(0, 0).toLongLong();
    s.maxN = (*top)(1, 0).toLongLong();
    s.maxD = (*top)(2, 0).toLongLong();
    if (wanted > 0) {
        const auto rows = modTools::QueryRows(
            *conn, QStringLiteral("select n, a from b where a is not null order by random() limit ?"), {wanted});
        for (int r = 0; rows && r < rows->rowCount(); ++r) {
            s.ids.append(qint32((*rows)(0, r).toLongLong()));
            s.authors.append((*rows)(1, r).toString());
        }
    }
    modTools::CloseCatalog(conn);
    return s;
}

// The update the server hands out: half the records change books of the catalog (new titles),
// half are new books; every time is after the catalog's newest record.
void writeLibrary(const QString &dir, const Sample &s, int records)
{
    static const char *const words[] = {
        "Тихий", "вечер", "над", "рекой", "Последний", "день", "лета", "Дорога", "домой", "Тайна",
        "старого", "замка", "Письма", "из", "деревни", "Северный", "ветер", "Город", "огней",
        "Записки", "охотника", "Белые", "ночи", "Сад", "камней", "Возвращение", "капитана",
        "Осенний", "лес", "Звёзды", "Star", "Journey", "night", "Остров", "сокровищ", "Хроники"};
    QRandomGenerator rng(20260101);
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/catalog.tsv"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die(QStringLiteral("cannot write %1").arg(f.fileName()));
    qint64 newId = s.maxN;
    QByteArray out;
    for (int i = 0; i < records; ++i) {
        const bool change = (i % 2 == 0) && !s.ids.isEmpty();
        const qint32 id = change ? s.ids.at((i / 2) % s.ids.size()) : qint32(++newId);
        const QString author = s.authors.isEmpty() ? QStringLiteral("Автор %1").arg(i % 5000)
                                                   : s.authors.at(rng.bounded(int(s.authors.size())));
        QStringList title;
        for (int w = 2 + rng.bounded(5); w > 0; --w)
            title << QString::fromUtf8(words[rng.bounded(int(sizeof words / sizeof *words))]);
        const bool inSeries = rng.bounded(10) < 4;
        const QStringList fields = {QString::number(id), tsvField(author), tsvField(title.join(QLatin1Char(' '))),
                                    inSeries ? tsvField(QStringLiteral("Серия %1").arg(rng.bounded(300))) : QStringLiteral("\\N"),
                                    QString::number(inSeries ? 1 + rng.bounded(30) : 0),
                                    QString::number(s.maxD + 1 + i), QString::number(20000 + rng.bounded(3000000))};
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    f.write(out);
}

class Server {
public:
    Server(const QString &library, int portion)
    {
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/bookserver");
        m_proc.setProgram(exe);
        m_proc.setArguments({QStringLiteral("--library"), library, QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--portion-size"), QString::number(portion)});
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

void dropSearchTriggers(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (sqlite3_exec(db, "drop trigger b_fts_ai; drop trigger b_fts_ad; drop trigger b_fts_au", nullptr, nullptr,
                     nullptr)
        != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close(db);
}

// Book files of some of the changed books, so the run renames files as a user's would.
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

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The whole synchronization as the user runs it: the window, modal, until it says it is done.
double syncThroughWindow(int *books)
{
    frmSysn w;
    QElapsedTimer t;
    double elapsed = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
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

struct Loaded {
    std::vector<std::unique_ptr<platform::XmlDocument>> docs;
    int records = 0;
};

// Every portion fetched and parsed, nothing applied.
Loaded loadAll(double *elapsed)
{
    Loaded l;
    QElapsedTimer t;
    t.start();
    QString url = modTools::FirstPortionUrl();
    while (!url.isEmpty()) {
        auto doc = modTools::NewXmlDoc();
        doc->load(modTools::ReplaceCommonPlaceholders(url));
        if (doc->parseError().errorCode != 0)
            die(doc->parseError().reason);
        const platform::XmlNode root = doc->documentElement();
        url = modTools::NextPortionUrl(root);
        l.records += int(root.selectNodes(QStringLiteral("B")).size());
        l.docs.push_back(std::move(doc));
    }
    *elapsed = seconds(t);
    return l;
}

double applyAll(const Loaded &l)
{
    QElapsedTimer t;
    t.start();
    for (const auto &doc : l.docs)
        modTools::ApplyPortionRecords(doc->documentElement());
    return seconds(t);
}

// What the window adds per record: the label's new text and one turn of the event loop.
double labelAndYield(int records)
{
    frmSysn w;
    w.show();
    DoEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= records; ++i) {
        w.Label2->setText(QStringLiteral("Книг:     %1").arg(i));
        DoEvents();
    }
    const double s = seconds(t);
    w.hide();
    return s;
}

struct Figures {
    QString name;
    int records = 0;
    double window = 0, load = 0, apply = 0, bare = 0, yields = 0;
};

Figures measure(const QString &name, const QString &source, const QString &work, const Sample &s)
{
    Figures f;
    f.name = name;
    const QString catalog = work + QStringLiteral("/run.mdb");
    const QString books = work + QStringLiteral("/BOOKS");

    std::fprintf(stderr, "%s: end to end through the window...\n", qPrintable(name));
    copyCatalog(source, catalog);
    fillBooks(books, s, 1000);
    modTools::SetCatalogPathOverride(catalog);
    modTools::SetBooksDirOverride(books);
    f.window = syncThroughWindow(&f.records);

    std::fprintf(stderr, "%s: portions loaded alone...\n", qPrintable(name));
    copyCatalog(source, catalog);
    modTools::SetCatalogPathOverride(catalog);
    const Loaded loaded = loadAll(&f.load);
    if (loaded.records != f.records)
        die(QStringLiteral("the window applied %1 records, the server sent %2").arg(f.records).arg(loaded.records));

    std::fprintf(stderr, "%s: portions applied alone...\n", qPrintable(name));
    fillBooks(books, s, 1000);
    f.apply = applyAll(loaded);

    std::fprintf(stderr, "%s: portions applied to the bare table...\n", qPrintable(name));
    copyCatalog(source, catalog);
    dropSearchTriggers(catalog);
    modTools::SetCatalogPathOverride(catalog);
    fillBooks(books, s, 1000);
    f.bare = applyAll(loaded);

    f.yields = labelAndYield(f.records);
    removeCatalog(catalog);
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption catalogOpt(QStringLiteral("catalog"), QStringLiteral("the large catalog (not written)"),
                                        QStringLiteral("FILE"));
    const QCommandLineOption recordsOpt(QStringLiteral("records"), QStringLiteral("records of the update"),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption portionOpt(QStringLiteral("portion"), QStringLiteral("records per portion"),
                                        QStringLiteral("K"), QStringLiteral("1000"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("work folder"), QStringLiteral("DIR"),
                                     QDir::tempPath() + QStringLiteral("/dz_bench_sync"));
    parser.addOptions({catalogOpt, recordsOpt, portionOpt, workOpt});
    parser.addHelpOption();
    parser.process(app);
    const int records = parser.value(recordsOpt).toInt();
    const int portion = parser.value(portionOpt).toInt();
    if (records < 1 || portion < 1)
        die(QStringLiteral("--records and --portion want positive numbers"));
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

    // Settings and the install ID stay inside the work folder.
    setSettingsFileForTesting(work + QStringLiteral("/settings.ini"));
    platform::setExeDirForTesting(work);
    const Sample sample = sampleCatalog(big, records / 2);
    writeLibrary(work + QStringLiteral("/library"), sample, records);
    Server server(work + QStringLiteral("/library"), portion);
    modTools::SetHomeAddress(server.url());
    g_bOffline = false;

    QVector<Figures> all;
    all << measure(QStringLiteral("empty catalog"), QString(), work, sample);
    all << measure(QStringLiteral("%1-book catalog").arg(sample.count), big, work, sample);

    std::printf("%d records in portions of %d; half change books of the large catalog, half are new\n\n", records,
                portion);
    std::printf("%-26s %9s %9s | %9s %9s %9s %9s %9s\n", "catalog", "window s", "rec/s", "load s", "apply s",
                "bare s", "index s", "yields s");
    for (const Figures &f : all)
        std::printf("%-26s %9.2f %9.0f | %9.2f %9.2f %9.2f %9.2f %9.2f\n", qPrintable(f.name), f.window,
                    f.records / f.window, f.load, f.apply, f.bare, f.apply - f.bare, f.yields);
    std::printf("\nwindow: the synchronization window from its start to \"%s\" (all of it)\n", qPrintable(kDone));
    std::printf("load: HTTP and XML of every portion; apply: the records into the catalog with its search index;\n"
                "bare: the same without the index's triggers; index: apply - bare; yields: the window's label and\n"
                "one turn of the event loop per record\n");
    return 0;
}
