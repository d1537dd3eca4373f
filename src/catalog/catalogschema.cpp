#include "catalog/catalogschema.h"
#include "catalog/catalogfile.h"
#include "catalog/engineerror.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace {

using modTools::ExecuteScript;

// The structure of a catalog with the rows of fill, on an open transaction; raises AppError with
// the engine's message when a step fails.
void buildSchema(sqlite3 *db, const CatalogFiller &fill, const char *source)
{
    try {
        modTools::BuildCatalogSchema(
                db,
                [&fill](sqlite3 *filled, std::string *error) {
                    QString why;
                    const bool ok = !fill || fill(filled, &why);
                    *error = why.toStdString();
                    return ok;
                },
                source);
    } catch (const modTools::EngineError &e) {
        modTools::RaiseAppError(e);
    }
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
    std::string why;
    const bool made = modTools::SetUpEmptyCatalog(modTools::EngineFileName(path).toStdString(), &why);
    if (!why.empty() && error)
        *error = QString::fromStdString(why);
    return made;
}
