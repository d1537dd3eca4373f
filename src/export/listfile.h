#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The text rules of the list file that the collection build hands to the converter: lines in the
// locale's 8-bit encoding (UTF-8 on Linux), without a byte-order mark, each ended by CR LF. The
// writer and the converter both use these two procedures.
namespace modTools {

QByteArray EncodeListLines(const QStringList &lines);

// The lines of a list file, each without its line end (a bare LF is taken too, and a missing end
// of the last line). Empty lines are dropped. Returns false with the reason in *error when the
// bytes are no text in that encoding (a NUL or another control character than TAB, CR or LF, or
// an invalid sequence).
bool DecodeListLines(const QByteArray &bytes, QStringList *lines, QString *error);

} // namespace modTools
