/*
 * Gives the fuzz targets their failure exit, a temporary folder, and a reading of table b through
 * plain SQLite calls. readCatalog turns the table into BookRow values keyed by n, which a target
 * can compare with operator== and print with describe. Failures to make the folder or read the
 * table end the process through fail as well.
 */
#include "fuzzharness.h"
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>

namespace fuzz {

void fail(const char *file, int line, const char *condition, const QString &detail)
{
    std::fprintf(stderr, "\nWRONG RESULT at %s:%d: %s\n%s\n", file, line, condition, qPrintable(detail));
    std::fflush(stderr);
    // Aborting runs no destructors, so workDir's folder stays behind after a failure.
    std::abort();
}

QString workDir()
{
    // Made at the first call and shared by all later ones.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        if (!d->isValid())
            fail(__FILE__, __LINE__, "QTemporaryDir", QStringLiteral("no temporary folder"));
        return d;
    }();
    return dir->path();
}

bool sameText(const QVariant &x, const QVariant &y)
{
    // Null and empty text give the same toString, so isNull has to tell them apart.
    return x.isNull() == y.isNull() && x.toString() == y.toString();
}

bool BookRow::operator==(const BookRow &o) const
{
    return sameText(a, o.a) && sameText(t, o.t) && sameText(s, o.s) && p == o.p && d == o.d && z == o.z;
}

QString describe(qint64 n, const BookRow &r)
{
    const auto text = [](const QVariant &v) {
        return v.isNull() ? QStringLiteral("NULL") : QLatin1Char('"') + v.toString() + QLatin1Char('"');
    };
    return QStringLiteral("n=%1 a=%2 t=%3 s=%4 p=%5 d=%6 z=%7")
            .arg(n)
            .arg(text(r.a), text(r.t), text(r.s))
            .arg(r.p)
            .arg(r.d)
            .arg(r.z);
}

QMap<qint64, BookRow> readCatalog(const QString &path)
{
    QMap<qint64, BookRow> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails. The message belongs to it and is
        // copied before the close.
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        fail(__FILE__, __LINE__, "sqlite3_open_v2", why);
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "select n,a,t,s,p,d,z from b", -1, &st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        fail(__FILE__, __LINE__, "sqlite3_prepare_v2", why);
    }
    const auto text = [st](int column) {
        if (sqlite3_column_type(st, column) == SQLITE_NULL)
            return QVariant();
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        // The byte count, asked for after the text, keeps text with a zero inside whole.
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(st, column)));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        BookRow r;
        r.a = text(1);
        r.t = text(2);
        r.s = text(3);
        r.p = sqlite3_column_int64(st, 4);
        r.d = sqlite3_column_int64(st, 5);
        r.z = sqlite3_column_int64(st, 6);
        rows.insert(sqlite3_column_int64(st, 0), r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

} // namespace fuzz
