#include "catalogschema.h"
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace {

const char *const TableSql =
    "create table b ("
    " n integer primary key,"
    " a text, t text, s text,"
    " p integer not null default 0,"
    " d integer not null default 0,"
    " z integer not null default 0)";

// Built after a bulk load; the search reads them.
const char *const IndexSql[] = {
    // The index on d carries the columns a search shows, so a search by date alone reads the
    // index only, not one table row per book (half the time for 4096 rows, a third more file).
    "create index b_d on b(d, a, t, s, p, z)",
    // External content: the index keeps only trigrams and reads the texts from b.
    "create virtual table b_fts using fts5(a, t, s, content='b', content_rowid='n',"
    " columnsize=0, tokenize='trigram case_sensitive 0')",
    "insert into b_fts(b_fts) values('rebuild')",
    "create trigger b_fts_ai after insert on b begin"
    " insert into b_fts(rowid, a, t, s) values (new.n, new.a, new.t, new.s);"
    " end",
    "create trigger b_fts_ad after delete on b begin"
    " insert into b_fts(b_fts, rowid, a, t, s) values ('delete', old.n, old.a, old.t, old.s);"
    " end",
    "create trigger b_fts_au after update of n, a, t, s on b begin"
    " insert into b_fts(b_fts, rowid, a, t, s) values ('delete', old.n, old.a, old.t, old.s);"
    " insert into b_fts(rowid, a, t, s) values (new.n, new.a, new.t, new.s);"
    " end",
};

QByteArray engineName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

bool exec(sqlite3 *db, const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

bool build(sqlite3 *db, QString *error, const CatalogFiller &fill)
{
    // Nobody else sees the file until it is complete, so no journal is needed while it is built.
    if (!exec(db, "pragma journal_mode=off; pragma synchronous=off; begin", error)
        || !exec(db, TableSql, error))
        return false;
    if (fill && !fill(db, error))
        return false;
    for (const char *sql : IndexSql)
        if (!exec(db, sql, error))
            return false;
    // The rebuild after a bulk load leaves the search index in many segments (14 for a
    // million books), and later writes keep merging into them. Merged into one here, once, a
    // synchronization of 100,000 records into such a catalog spends a third less time on the
    // index.
    if (fill && !exec(db, "insert into b_fts(b_fts) values('optimize')", error))
        return false;
    return exec(db, "commit; pragma journal_mode=wal", error);
}

} // namespace

bool createCatalogFile(const QString &path, QString *error)
{
    return createCatalogFile(path, error, CatalogFiller());
}

bool createCatalogFile(const QString &path, QString *error, const CatalogFiller &fill)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink()) {
        if (error)
            *error = QStringLiteral("%1 already exists; it is left as it is").arg(path);
        return false;
    }
    // Made under a name of its own and moved into place only when complete.
    const QString work = path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128)
                         + QStringLiteral(".part");
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(engineName(work).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
              == SQLITE_OK;
    if (!ok && error)
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    if (ok)
        ok = build(db, error, fill);
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        ok = false;
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    if (ok && !QFile::rename(work, path)) {
        ok = false;
        if (error)
            *error = QStringLiteral("Cannot move the new catalog to %1").arg(path);
    }
    if (!ok) {
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-wal"));
        QFile::remove(work + QStringLiteral("-shm"));
        QFile::remove(work + QStringLiteral("-journal"));
    }
    return ok;
}
