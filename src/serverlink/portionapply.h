#pragma once
#include <QString>
#include <functional>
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
std::optional<PortionRecord> ParsePortionRecord(const platform::XmlNode &element);

// A decimal integer with an optional sign that fits 32 bits; nothing else.
std::optional<qint32> ParseDecimal32(const QString &text);

// The first portion's URL template: "incremental-update-url" of the server's configuration with
// every "{LAST_UPDATE_UNIXTIME}" replaced by the catalog's newest d. The common placeholders
// stay; they are filled in at each request.
QString FirstPortionUrl();

// The template of the portion after this one: the root's "NEXT", empty when none remains.
QString NextPortionUrl(const platform::XmlNode &root);

struct PortionOutcome {
    int applied = 0;   // records written
    int skipped = 0;   // records left out as malformed
};

// Called after every applied record with the number applied so far in this portion.
using AfterRecord = std::function<void(int appliedInPortion)>;

// Writes every record of the portion into the catalog inside one transaction, so a failure, a
// crash or a kill leaves the catalog as it was before the portion. Per record: a stored book file
// whose name no longer fits the record's author and title is renamed (RenameFile), then the row
// of the book is replaced. A database error rolls the portion back and raises AppError with the
// engine's description; so does an error raised by the callback.
PortionOutcome ApplyPortionRecords(const platform::XmlNode &root, const AfterRecord &afterRecord = {});

} // namespace modTools
