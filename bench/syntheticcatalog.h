#pragma once
#include <QString>

// A made-up catalog of the size and shape of the real one: Russian author names (some in Latin
// script) spread unevenly over about a tenth as many authors as books, titles of 2 to 6 words,
// series on about 40 % of the books, dates 2003-2026, sizes. The same count and seed always give
// the same file.
struct SyntheticCatalogOptions {
    int books = 1000000;
    quint64 seed = 1;
};

bool generateSyntheticCatalog(const QString &path, const SyntheticCatalogOptions &options, QString *error);
