#include "plainwriter.h"
#include "benchtiming.h"
#include "serverlink/portionapply.h"
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct Record {
    qint64 n = 0;
    QByteArray fields[6]; // a, t, s, p, d, z; a null text is "\N"
};

std::vector<Record> readLibrary(const QString &library, size_t portion, bool serverOrder)
{
    QFile f(library + QStringLiteral("/catalog.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        bench::die(QStringLiteral("cannot read %1").arg(f.fileName()));
    std::vector<Record> records;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() != 7)
            continue;
        Record r;
        r.n = cells.at(0).toLongLong();
        for (int k = 0; k < 6; ++k)
            r.fields[k] = cells.at(k + 1);
        records.push_back(std::move(r));
    }
    const auto byId = [](const Record &x, const Record &y) { return x.n < y.n; };
    if (!serverOrder || portion == 0) {
        std::stable_sort(records.begin(), records.end(), byId);
        return records;
    }
    // Portion by portion as the file lists them (the server's order), each in order of ID.
    for (size_t from = 0; from < records.size(); from += portion)
        std::stable_sort(records.begin() + std::ptrdiff_t(from),
                         records.begin() + std::ptrdiff_t(std::min(records.size(), from + portion)), byId);
    return records;
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        bench::die(QStringLiteral("plain writer: %1").arg(QString::fromUtf8(message)));
}

} // namespace

PlainWrite writePlain(const QString &catalog, const QString &library, int portion, bool serverOrder,
                      bool ownNotes)
{
    const std::vector<Record> records = readLibrary(library, size_t(std::max(0, portion)), serverOrder);
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(catalog).constData(), &db) != SQLITE_OK)
        bench::die(QStringLiteral("plain writer: cannot open %1").arg(catalog));
    QElapsedTimer t;
    t.start();
    exec(db,
         "pragma synchronous=NORMAL; pragma secure_delete=off; pragma cache_size=-16384;"
         " pragma mmap_size=268435456");
    // The synchronization's log bound (PortionWriter) too.
    sqlite3_stmt *pageSize = nullptr;
    qint64 page = 4096;
    if (sqlite3_prepare_v2(db, "pragma page_size", -1, &pageSize, nullptr) == SQLITE_OK
        && sqlite3_step(pageSize) == SQLITE_ROW)
        page = std::max<qint64>(512, sqlite3_column_int64(pageSize, 0));
    sqlite3_finalize(pageSize);
    exec(db,
         QByteArray("pragma wal_autocheckpoint="
                    + QByteArray::number(modTools::PortionWriter::MaxLogBytes / page))
                 .constData());
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "insert or replace into b (n,a,t,s,p,d,z) values (?,?,?,?,?,?,?)", -1, &insert,
                           nullptr)
        != SQLITE_OK)
        bench::die(QStringLiteral("plain writer: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_stmt *note = nullptr;
    if (ownNotes
        && sqlite3_prepare_v2(db,
                              "insert or replace into b_changed (n, g) values (?, (select g from b_state))",
                              -1, &note, nullptr)
                != SQLITE_OK)
        bench::die(QStringLiteral("plain writer: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    const QByteArray log = QFile::encodeName(catalog + QStringLiteral("-wal"));
    qint64 logPeak = 0;
    const auto lookAtLog = [&] {
        struct stat st;
        if (::stat(log.constData(), &st) == 0)
            logPeak = std::max<qint64>(logPeak, st.st_size);
    };
    const size_t step = portion > 0 ? size_t(portion) : records.size();
    for (size_t from = 0; from < records.size(); from += step) {
        exec(db, "begin immediate");
        if (ownNotes)
            exec(db, "update b_state set w = 1");
        for (size_t i = from; i < std::min(records.size(), from + step); ++i) {
            const Record &r = records[i];
            sqlite3_bind_int64(insert, 1, r.n);
            for (int k = 0; k < 3; ++k) {
                if (r.fields[k] == "\\N")
                    sqlite3_bind_null(insert, k + 2);
                else
                    sqlite3_bind_text(insert, k + 2, r.fields[k].constData(), int(r.fields[k].size()),
                                      SQLITE_STATIC);
            }
            for (int k = 3; k < 6; ++k)
                sqlite3_bind_int64(insert, k + 2, r.fields[k].toLongLong());
            if (sqlite3_step(insert) != SQLITE_DONE)
                bench::die(QStringLiteral("plain writer: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
            sqlite3_reset(insert);
            if (i % 256 == 0)
                lookAtLog();
        }
        if (ownNotes) {
            exec(db, "update b_state set g = g + 1, w = 0");
            for (size_t i = from; i < std::min(records.size(), from + step); ++i) {
                sqlite3_bind_int64(note, 1, records[i].n);
                if (sqlite3_step(note) != SQLITE_DONE)
                    bench::die(QStringLiteral("plain writer: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
                sqlite3_reset(note);
            }
        }
        exec(db, "commit");
        lookAtLog();
    }
    sqlite3_finalize(note);
    sqlite3_finalize(insert);
    exec(db, "pragma wal_checkpoint(truncate)");
    PlainWrite w;
    w.seconds = double(t.nsecsElapsed()) / 1e9;
    w.records = int(records.size());
    w.logPeakMb = double(logPeak) / (1024 * 1024);
    sqlite3_close(db);
    return w;
}
