#pragma once
// What every fuzz target provides and shares. A target is one LLVMFuzzerTestOneInput that calls
// the project's public function and compares its result with an independent oracle; a wrong
// result ends the process through FUZZ_CHECK, so libFuzzer keeps the input like a crash.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// The target's seed corpus, made by the target's own encoder or the project's writers.
QList<QByteArray> fuzzSeeds();

namespace fuzz {

[[noreturn]] void fail(const char *file, int line, const char *condition, const QString &detail);

// A folder of this process, removed at its normal end.
QString workDir();

// A row of table b as the engine holds it: text or null, integers.
struct BookRow {
    QVariant a, t, s;
    qint64 p = 0, d = 0, z = 0;
    bool operator==(const BookRow &o) const;
};
QString describe(qint64 n, const BookRow &row);

// Every row of table b, read with the engine's C interface and nothing of the project's.
QMap<qint64, BookRow> readCatalog(const QString &path);

// The same null-or-text with the same text.
bool sameText(const QVariant &x, const QVariant &y);

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                          \
    } while (0)
