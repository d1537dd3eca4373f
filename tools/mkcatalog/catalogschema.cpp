#include "catalogschema.h"
#include "catalog/catalogschemasql.h"
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace {

using namespace modTools::schema;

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
    // The index is built after a bulk load: many times faster than kept up during it.
    if (!exec(db, DateIndexSql, error) || !exec(db, StateSql, error) || !exec(db, ChangedSql, error))
        return false;
    const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    if (!exec(db, QByteArray("insert into b_state (id, g) values ('" + id + "', 0)").constData(), error))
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
