#include "catalogfixture.h"
#include "catalog/catalogschema.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using modTools::Statement;

// Reads the message of the latest error on this connection, so it must be called before another
// SQLite call or the close.
bool fail(sqlite3 *db, QString *error)
{
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
}

bool insertInto(sqlite3 *db, const QVector<FixtureBook> &books, QString *error)
{
    try {
        Statement st(db, "insert into b(n, a, t, s, p, d, z) values (?, ?, ?, ?, ?, ?, ?)", "insertBooks");
        // Every value not null goes in as text, whatever its type.
        const auto bindText = [&st](int i, const QVariant &v) {
            if (v.isNull()) {
                st.bindNull(i);
                return;
            }
            const QByteArray text = v.toString().toUtf8();
            st.bindUtf8(i, text.constData(), text.size());
        };
        // One statement serves all rows. Each pass binds all seven parameters, nulls included, so
        // no value can carry over from the row before.
        for (const FixtureBook &b : books) {
            st.bindInt(1, b.n);
            bindText(2, b.a);
            bindText(3, b.t);
            bindText(4, b.s);
            st.bindInt(5, b.p);
            st.bindInt(6, b.d);
            st.bindInt(7, b.z);
            st.run();
        }
    } catch (const AppError &e) {
        if (error)
            *error = e.description();
        return false;
    }
    return true;
}

} // namespace

bool insertBooks(const QString &path, const QVector<FixtureBook> &books, QString *error)
{
    sqlite3 *db = nullptr;
    // The flags do not include creation, so a wrong path is an error and not a new empty database.
    if (sqlite3_open_v2(modTools::EngineFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        fail(db, error);
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // all the same.
        sqlite3_close(db);
        return false;
    }
    // The chain stops at the first failure. Without the commit, closing the connection rolls the
    // transaction back, so a batch goes in whole or not at all.
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK
            && insertInto(db, books, error)
            && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Covers a failed begin or commit. A text already set by insertInto is kept.
    if (!ok && error && error->isEmpty())
        fail(db, error);
    sqlite3_close(db);
    return ok;
}

bool makeCatalog(const QString &path, const QVector<FixtureBook> &books, QString *error)
{
    return createCatalogFile(path, error) && insertBooks(path, books, error);
}

bool changeAsAnotherProgram(const QString &path, const QString &sql, bool throughACopy, QString *error)
{
    const QString target = throughACopy ? path + QStringLiteral(".copy") : path;
    if (throughACopy && ((!QFile::remove(target) && QFile::exists(target)) || !QFile::copy(path, target))) {
        if (error)
            *error = QStringLiteral("cannot copy %1").arg(path);
        return false;
    }
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
                    == SQLITE_OK
            && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        fail(db, error);
    sqlite3_close(db);
    if (!ok || !throughACopy)
        return ok;
    struct stat original {};
    struct stat copy {};
    const QByteArray from = QFile::encodeName(target), to = QFile::encodeName(path);
    if (::stat(to.constData(), &original) != 0 || ::stat(from.constData(), &copy) != 0
        || original.st_size != copy.st_size) {
        if (error)
            *error = QStringLiteral("the changed copy is not of the same size");
        return false;
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    if (::utimensat(AT_FDCWD, from.constData(), times, 0) != 0
        || std::rename(from.constData(), to.constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot put the copy in place");
        return false;
    }
    return true;
}

QVector<FixtureBook> sortedApartBooks()
{
    return {{2, QStringLiteral("Пушкин Александр"), QStringLiteral("Капитанская дочка"), QVariant(), 0,
             1000000000, 300},
            {5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"), QVariant(), 0, 1100000000, 9}};
}
