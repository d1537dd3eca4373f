#include "export/chosenbooks.h"
#include "catalog/catalog.h"
#include <QSet>
#include <QStringList>
#include <sqlite3.h>

namespace modTools {

namespace {

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The IDs as integers, so nothing of the list's text reaches the statement; each ID once.
QVector<qint32> parseSelection(const QString &selection)
{
    QVector<qint32> ids;
    QSet<qint32> seen;
    const QStringList parts = selection.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const qint32 id = part.toInt(&ok, 10);
        if (ok && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    return ids;
}

} // namespace

QVector<ChosenBook> QueryChosenBooks(const QString &selection)
{
    QVector<ChosenBook> books;
    const QVector<qint32> ids = parseSelection(selection);
    if (ids.isEmpty())
        return books;
    const int maxRows = MaxSearchRows.toInt();

    // The connection closes itself when it goes out of scope, on a throw as well.
    const CatalogRef conn = OpenCatalog();
    // A choice longer than the engine takes parameters in one statement is asked in parts.
    const int perStatement = qMax(1, sqlite3_limit(conn->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    for (int from = 0; from < ids.size() && books.size() < maxRows; from += perStatement) {
        const int n = qMin(perStatement, int(ids.size() - from));
        QString sql =
                QStringLiteral("select n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p)),z from b where n in(");
        QVariantList params;
        params.reserve(n);
        for (int i = 0; i < n; ++i) {
            sql += i ? QStringLiteral(",?") : QStringLiteral("?");
            params << QVariant(ids.at(from + i));
        }
        sql += QStringLiteral(") limit ") + MaxSearchRows;

        const std::optional<CatalogRows> rows = QueryRows(*conn, sql, params);
        if (!rows)
            continue;
        for (int r = 0; r < rows->rowCount() && books.size() < maxRows; ++r) {
            ChosenBook b;
            b.id = qint32((*rows)(0, r).toLongLong());
            b.author = text((*rows)(1, r));
            b.title = text((*rows)(2, r));
            b.series = text((*rows)(3, r));
            b.number = text((*rows)(4, r));
            b.size = text((*rows)(5, r));
            books << b;
        }
    }
    return books;
}

} // namespace modTools
