#pragma once
#include <QString>
#include <cstdio>

// One run of the converter: the list file's books, in its order, packed into LHA.ADT beside the
// list file (the BOOKS folder). The archive is written under a temporary name and put in place
// only when complete; the list file and the books are only read.
namespace tolzhadt {

enum ExitStatus {
    Packed = 0,        // every listed file is in LHA.ADT
    Failed = 1,        // no LHA.ADT was written; a previous one is as it was
    PackedSkipping = 2 // LHA.ADT was written without the listed files that could not be read
};

struct Options {
    quint64 limit = 0xFFFFFFFFull; // the format's sizes; tests lower it
};

QString CollectionFileName(); // "LHA.ADT"

// Messages and the progress go to err, one line each.
ExitStatus RunConverter(const QString &listPath, std::FILE *err, const Options &options = {});

} // namespace tolzhadt
