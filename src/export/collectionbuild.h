#pragma once
#include <QString>
#include <QVector>
#include <functional>

// Gathering the listed books for the hand-held reader: a readme file and a list file in the BOOKS
// folder, handed to the outside converter ToLzhAdt.exe that writes the LHA.ADT collection.
namespace modTools {

// The bare file name of a book on disk, downloading it first where the caller can; empty when
// the book is not to be had.
using EnsureFileFn = std::function<QString(qint32 bookId)>;

struct CollectionBuildResult {
    bool started = false; // the converter runs
    QString listFile;     // the list file handed to it (full path)
    QString error;        // what the user is told when it does not run
};

// ToLzhAdt.exe in the executable's folder, on every platform.
QString ConverterPath();

// The readme file's path: BOOKS (created when missing) and "readme.txt".
QString ReadmeFilePath();

// Writes the readme, asks for every book in the given order, writes the list file (full paths of
// the books that are there, then the readme) and starts the converter without waiting for it.
// A missing converter is found before anything is written or downloaded; a file that cannot be
// written or a converter that does not start leaves no list file behind.
CollectionBuildResult BuildCollection(const QVector<qint32> &bookIds, const EnsureFileFn &ensureFile);

} // namespace modTools
