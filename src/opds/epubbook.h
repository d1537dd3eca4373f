#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

// An EPUB 3 book made from a text file: one paragraph per line that holds any text, in parts of
// at most PartChars characters (readers open big files slowly), a navigation document and an NCX
// for older readers, written with libarchive's zip writer.
namespace opds {

struct EpubInfo {
    QString identifier; // a URN
    QString title;
    QString author;     // empty: none
    QDateTime modified; // the text's own time, as the package records it
};

constexpr qsizetype PartChars = 200000;

// The EPUB's bytes; empty with *error when libarchive fails.
QByteArray makeEpub(const EpubInfo &info, const QString &text, QString *error);

} // namespace opds
