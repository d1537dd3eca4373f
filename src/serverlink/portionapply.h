#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include "platform/xmlhttp.h"

// Applying catalog update portions: the server hands out the changed records as XML documents
// chained by the root attribute "NEXT", each record a child element "B".
namespace modTools {

// One record of a portion, checked. Absent "A", "T", "S" are nullopt (stored as NULL).
struct PortionRecord {
    qint32 n = 0;
    std::optional<QString> a;
    std::optional<QString> t;
    std::optional<QString> s;
    qint32 p = 0;
    qint32 d = 0;
    qint32 z = 0;
};

// The record of one "B" element, or nullopt when it must be skipped: "N" missing, or "N", "P",
// "D" or "Z" not a decimal integer that fits 32 bits (absent or empty "P", "D", "Z" give 0).
// Texts longer than fieldChars are cut and counted in *cut.
std::optional<PortionRecord> ParsePortionRecord(const platform::XmlNode &element, int fieldChars = 4096,
                                                int *cut = nullptr);

// A decimal integer with an optional sign that fits 32 bits; nothing else.
std::optional<qint32> ParseDecimal32(QStringView text);

// The time a synchronization resumes after: one second before the catalog's newest d (0 for
// an empty catalog). Records of that second may have been in a portion that never got written,
// and the server may have added one since; applying a record again changes nothing.
qint64 ResumeAfter(qint32 newestD, bool empty);

// The first portion's URL template: "incremental-update-url" of the server's configuration with
// every "{LAST_UPDATE_UNIXTIME}" replaced by ResumeAfter of the catalog. The common placeholders
// stay; they are filled in at each request.
QString FirstPortionUrl();

// The template of the portion after this one: the root's "NEXT", empty when none remains.
QString NextPortionUrl(const platform::XmlNode &root);

struct PortionOutcome {
    int applied = 0;   // records written
    int skipped = 0;   // records left out as malformed
    int cut = 0;       // text fields cut to the field limit
};

// Called after every applied record with the number applied so far in this portion.
using AfterRecord = std::function<void(int appliedInPortion)>;

// The catalog connection of a whole synchronization: opened once, tuned for a long series of
// writes (freed pages not zeroed, a larger page cache, more log between checkpoints), and folded
// back into the file at the end. Each portion is still one transaction of its own.
class PortionWriter {
public:
    PortionWriter();   // raises AppError when the catalog cannot be opened
    ~PortionWriter();
    PortionWriter(const PortionWriter &) = delete;
    PortionWriter &operator=(const PortionWriter &) = delete;

    // The catalog's newest d and whether it has no rows, read on this connection.
    qint32 newestD(bool *empty);
    // Writes the records in one transaction, in order of n (a book that comes twice keeps the
    // order of the document, so its last record wins). Per record: a stored book file whose name
    // no longer fits the record's author and title is renamed (RenameFile), then the row of the
    // book is replaced; the changed IDs go to NoteCatalogChange before the commit. A database
    // error rolls the portion back and raises AppError with the engine's description; so does
    // an error raised by the callback.
    PortionOutcome write(std::vector<PortionRecord> records, const AfterRecord &afterRecord = {});
    // Folds the log into the catalog file (the end of the run); a reader holding it back is no error.
    void checkpoint();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes every record of a loaded document through a PortionWriter of its own (one
// transaction, so a failure, a crash or a kill leaves the catalog as it was before the portion).
PortionOutcome ApplyPortionRecords(const platform::XmlNode &root, const AfterRecord &afterRecord = {});

} // namespace modTools
