#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One catalog record as the server hands it out. A null QString is an absent value (the
// attribute is left out of the portion); an empty one is sent as an empty attribute.
struct LibraryBook {
    qint32 id = 0;
    QString author, title, series;
    QString number, time, size; // decimal text as written in catalog.tsv
    qint64 timeValue = 0;       // for the order of the portions; 0 when absent or not a number
};

// The library folder: catalog.tsv (ID, author, title, series, number, time, size; tab-separated;
// "\N" = absent; "\\", "\t", "\n", "\r" escapes) and optional books/<ID>.txt texts.
class Library {
public:
    // Reads the folder; false with a message when catalog.tsv is missing or a line is malformed.
    bool load(const QString &dir, QString *error);

    QString dir() const { return m_dir; }
    // Records ascending by (time, ID).
    const QList<LibraryBook> &books() const { return m_books; }
    const LibraryBook *find(qint32 id) const;
    // books/<ID>.txt when present, else a text made up from the record.
    QByteArray text(const LibraryBook &book) const;

private:
    QString m_dir;
    QList<LibraryBook> m_books;
};

// Undoes the escapes of one catalog.tsv field; "\N" gives a null string.
QString unescapeField(const QByteArray &field);
// The catalog.tsv form of one field, the escapes unescapeField undoes: no value (nullopt) gives
// "\N", a null QString held as a value gives an empty field.
QByteArray escapeField(const std::optional<QString> &field);
// The same with a null QString as no value.
QByteArray escapeField(const QString &field);

// Writes a deterministic demo library of count books into dir (created when missing), with record
// times from 2003 up to until (seconds since 1970, UTC), none later.
bool makeDemoLibrary(const QString &dir, int count, qint64 until, QString *error);
