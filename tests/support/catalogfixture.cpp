#include "catalogfixture.h"
#include "catalogschema.h"
#include <QFile>
#include <sqlite3.h>

namespace {

void bindText(sqlite3_stmt *st, int i, const QVariant &v)
{
    if (v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    const QByteArray text = v.toString().toUtf8();
    sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

bool fail(sqlite3 *db, QString *error)
{
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
}

bool insertInto(sqlite3 *db, const QVector<FixtureBook> &books, QString *error)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "insert into b(n, a, t, s, p, d, z) values (?, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr) != SQLITE_OK)
        return fail(db, error);
    bool ok = true;
    for (const FixtureBook &b : books) {
        sqlite3_bind_int(st, 1, b.n);
        bindText(st, 2, b.a);
        bindText(st, 3, b.t);
        bindText(st, 4, b.s);
        sqlite3_bind_int64(st, 5, b.p);
        sqlite3_bind_int64(st, 6, b.d);
        sqlite3_bind_int64(st, 7, b.z);
        if (sqlite3_step(st) != SQLITE_DONE) {
            ok = fail(db, error);
            break;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

} // namespace

bool insertBooks(const QString &path, const QVector<FixtureBook> &books, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        fail(db, error);
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK
              && insertInto(db, books, error)
              && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && error && error->isEmpty())
        fail(db, error);
    sqlite3_close(db);
    return ok;
}

bool makeCatalog(const QString &path, const QVector<FixtureBook> &books, QString *error)
{
    return createCatalogFile(path, error) && insertBooks(path, books, error);
}
