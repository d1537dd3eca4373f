#pragma once
#include "catalog/catalog.h"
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

struct SearchStatement {
    QString sql;
    QVariantList params;   // one per "?", in order
};

enum class SearchPlan {
    Indexed,     // candidates from the trigram index when a pattern allows, then checked row by row
    PlainScan,   // every pattern checked row by row
};

// The select of at most MaxSearchRows rows. Patterns are bound, so they are passed without
// the apostrophe doubling.
SearchStatement BuildSearchStatement(const QString &author, const QString &title,
                                     const QString &series, qint32 sinceUnix, SearchPlan plan);

// Trigrams that every value matching the like pattern contains, taken from each run of three or
// more characters other than "%" and "_", each once. Empty when no run is that long, and then
// the trigram index cannot narrow the search.
QStringList IndexTrigrams(const QString &likePattern);

// Sets column 5 of every row to whether the book's file is in the BOOKS folder, reading the
// folder once.
void MarkBooksOnDisk(CatalogRows &rows);

// SearchBooks with a chosen plan; the plain scan is there to compare against.
std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title,
                                       const QString &series, qint32 sinceUnix, SearchPlan plan);

} // namespace modTools
