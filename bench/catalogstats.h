#pragma once
#include <QString>

// The distributions of a catalog file's data, as lines of text: books per author and per series,
// the title words' frequencies (distinct words, the share of the most common, the Zipf exponent),
// ё, digits and Roman numerals in titles, the scripts of titles and authors, and the bytes of
// each text column. Raises AppError when the file cannot be read.
QString describeCatalog(const QString &path);
