#pragma once
// The books of a made-up catalog with the statistics of a real one: title words drawn by a
// Zipf-Mandelbrot law from a vocabulary of tens of thousands of Russian word forms (made from
// roots, prefixes, suffixes and endings), ё where the spelling has it (written as е in part of the
// records, as catalogs do), digits and Roman numerals in titles, a few per cent of books in Latin
// script and a few in Ukrainian, Greek and other scripts; books per author and per series follow
// a power law (most authors have one book, a few thousands), spread over the whole run of books.
// The same seed and count always give the same books.
#include <QString>
#include <QVector>
#include <memory>

struct SyntheticBook {
    QString author; // empty for a book without one
    QString title;
    QString series; // empty outside a series
    int number = 0; // in the series, 0 when not numbered
    qint64 size = 0;
};

class SyntheticBooks {
public:
    // For a run of `books` books (after that the authors and series start over).
    SyntheticBooks(quint64 seed, int books);
    ~SyntheticBooks();
    SyntheticBooks(const SyntheticBooks &) = delete;
    SyntheticBooks &operator=(const SyntheticBooks &) = delete;

    SyntheticBook next();

    // The number of distinct title words the vocabulary holds (all scripts).
    int vocabularySize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
