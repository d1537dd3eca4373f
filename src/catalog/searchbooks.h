#pragma once
#include "catalog/catalog.h"
#include <QString>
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
    Indexed,     // patterns with three literal characters in a row go through the trigram index
    PlainScan,   // every pattern checked row by row
};

// The select of at most MaxSearchRows rows. Patterns are bound, so they are passed without
// the apostrophe doubling.
SearchStatement BuildSearchStatement(const QString &author, const QString &title,
                                     const QString &series, qint32 sinceUnix, SearchPlan plan);

// True when the trigram index can answer the like pattern: it holds three characters in a row
// that are neither "%" nor "_". Without such a run the index answers nothing at all.
bool IndexCanAnswer(const QString &likePattern);

// SearchBooks with a chosen plan; the plain scan is there to compare against.
std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title,
                                       const QString &series, qint32 sinceUnix, SearchPlan plan);

} // namespace modTools
