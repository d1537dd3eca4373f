#pragma once
#include "serverlink/portionapply.h"
#include <QByteArray>
#include <QString>
#include <vector>

// Reading an update portion with a streaming reader: the root's "NEXT" and every child "B" of
// the root, in document order, each attribute taken in one pass over the element's attributes.
namespace modTools {

struct ParsedPortion {
    QString next;           // the root's "NEXT"; empty when this portion is the last
    PortionRecords records; // the records that can be stored, in document order
    int skipped = 0;        // "B" elements left out as malformed
};

// false with the reason (line and column of a malformed document) when the body is not a
// well-formed document or declares a DTD, which is never processed.
bool ParsePortion(const QByteArray &body, int fieldChars, ParsedPortion *out, QString *reason);

// The root's "NEXT" read from the start of the body alone, before the whole is parsed; empty
// when the body does not begin with a root element (a DTD, a malformed start) or has none.
QString PortionNextAhead(const QByteArray &body);

} // namespace modTools
