#include "catalog/catalogschema.h"
#include "catalog/catalogschemasql.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace {

using namespace modTools::schema;
using modTools::ExecuteScript;
using modTools::Statement;

// The structure of a catalog with the rows of fill, on an open transaction; raises AppError with
// the engine's message when a step fails.
void buildSchema(sqlite3 *db, const CatalogFiller &fill, const char *source)
{
    ExecuteScript(db, TableSql, source);
    QString error;
    if (fill && !fill(db, &error))
        throw AppError(SQLITE_ERROR, QString::fromLatin1(source), error);
    // The index is built after a bulk load: many times faster than kept up during it.
    ExecuteScript(db, DateIndexSql, source);
    ExecuteScript(db, StateSql, source);
    ExecuteScript(db, ChangedSql, source);
    ExecuteScript(db, NotingTriggersSql, source);
    Statement insert(db, "insert into b_state (id, g) values (?, 0)", source);
    insert.bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
    insert.run();
}

// Raises AppError with the engine's message when a step fails.
void build(sqlite3 *db, const CatalogFiller &fill)
{
    static const char source[] = "createCatalogFile";
    // Nobody else sees the file until it is complete, so no journal is needed while it is built.
    ExecuteScript(db, "pragma journal_mode=off; pragma synchronous=off; begin", source);
    buildSchema(db, fill, source);
    ExecuteScript(db, "commit; pragma journal_mode=wal", source);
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
            *error = QStringLiteral("%1 уже существует; файл оставлен как есть").arg(path);
        return false;
    }
    // Made under a name of its own and moved into place only when complete.
    const QString work =
            path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(modTools::EngineFileName(work).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK;
    if (!ok && error)
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    if (ok) {
        try {
            build(db, fill);
        } catch (const AppError &e) {
            ok = false;
            if (error)
                *error = e.description();
        }
    }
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

bool setUpEmptyCatalogFile(const QString &path, QString *error)
{
    static const char source[] = "setUpEmptyCatalogFile";
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink() || file.size() != 0)
        return false;
    sqlite3 *db = nullptr;
    bool madeHere = false;
    QString why;
    // No SQLITE_OPEN_CREATE: the empty file is there, or nothing is done.
    if (sqlite3_open_v2(modTools::EngineFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        try {
            // The exclusive lock and the look inside it: another program that began to fill the
            // file meanwhile keeps what it made. A rollback journal keeps a half-made one from
            // ever being seen.
            ExecuteScript(db, "pragma journal_mode=delete; begin exclusive", source);
            bool empty = false;
            {
                Statement look(db, "select count(*) from sqlite_master", source);
                empty = look.step() && sqlite3_column_int(look.handle(), 0) == 0;
            }
            if (empty)
                buildSchema(db, CatalogFiller(), source);
            ExecuteScript(db, "commit", source);
            if (empty)
                ExecuteScript(db, "pragma journal_mode=wal", source);
            madeHere = empty;
        } catch (const AppError &e) {
            why = e.description();
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
    if (!why.isEmpty() && error)
        *error = why;
    return madeHere;
}
