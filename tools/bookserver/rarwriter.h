#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A writer of RAR 4 archives with stored (uncompressed) entries, for the book server and for
// the tests' fixtures.
struct RarEntry {
    enum class Kind { File, Directory, Symlink };

    QString name;    // written as given; "\\" and "/" are not translated
    QByteArray data; // the file's bytes, or the target of a symlink
    Kind kind = Kind::File;
    bool encrypted = false;   // sets the password flag only: the data stay plain
    qint64 declaredSize = -1; // unpacked size in the header; -1 = data.size(). A larger value
                              // makes an entry that reads back short.
    QDateTime modified;       // file time; invalid = 2024-01-01 12:00 local time
};

// The archive: marker block, main header, one file header and its data per entry, end block.
// Names with characters outside ASCII also carry the RAR unicode form of the name.
QByteArray makeRar(const QList<RarEntry> &entries);

// CRC-32 (IEEE 802.3, reflected, as zip and RAR use it).
quint32 rarCrc32(const QByteArray &data);
