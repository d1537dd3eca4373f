#pragma once
#include "catalog/catalog.h"
#include "searchstore/searchstore.h"
#include <QString>
#include <QStringList>
#include <QVariantList>

// The statement behind SearchBooks (declared in catalog.h), kept apart so it can be checked
// without a catalog.
namespace modTools {

// The user's text as a like pattern: every "%" removed (so only "*" is a wildcard), leading
// and trailing spaces trimmed, "*" turned into "%". The pattern is bound as a parameter, so
// apostrophes stay single.
QString PreparePattern(const QString &typed);

// The columns of a result row, as the search statement and the fetch by ID both give them.
inline const QString ShownColumns =
        QStringLiteral("n,a,t,s,") + QLatin1String(ShownNumberSql) + QStringLiteral(", FALSE, z");

struct SearchStatement {
    QString sql;
    QVariantList params; // one per "?", in order
};

enum class SearchPlan {
    Store,     // the program's search store when one is ready, else the plain scan
    PlainScan, // the statement below, every row checked by the engine
};

// The select of at most MaxSearchRows rows, the first matching books in ID order. Patterns are
// bound, so they are passed without the apostrophe doubling.
SearchStatement BuildSearchStatement(const QString &author, const QString &title, const QString &series,
                                     qint32 sinceUnix);

// Sets column 5 of every row to whether the book's file is in the BOOKS folder, reading the
// folder once.
void MarkBooksOnDisk(CatalogRows &rows);

// Whether the searches take ё for е (setting Misc/SearchYoAsYe, --yo-as-ye); off by default.
void SetSearchYoAsYe(bool on);
bool SearchYoAsYe();

// SearchBooks with a chosen plan (the plain scan is the reference the store is held to) and the
// rule of SearchYoAsYe().
std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title, const QString &series,
                                       qint32 sinceUnix, SearchPlan plan);
// The same with the rule given; *more, when asked for, says whether more books match than the
// MaxSearchRows shown.
std::optional<CatalogRows> SearchBooks(const SearchQuery &query, SearchPlan plan, bool *more = nullptr);

} // namespace modTools
