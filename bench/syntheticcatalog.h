#pragma once
#include <QString>

// A made-up catalog of the size and shape of the real one (see syntheticbooks.h): IDs with gaps,
// dates 2003-2026 that grow with the ID, sizes from 20 KB to 2 MB. The same count and seed always
// give the same file.
struct SyntheticCatalogOptions {
    int books = 1000000;
    quint64 seed = 1;
};

bool generateSyntheticCatalog(const QString &path, const SyntheticCatalogOptions &options, QString *error);
