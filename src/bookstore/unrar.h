#pragma once
#include <QString>

namespace unrar {

// The most entries one archive may write into the destination.
constexpr int MaxEntriesWritten = 64;

// Extracts the regular entries with a plain file name to destination + name and returns the
// count of entries written in full, or -1 when the archive does not open. destination ends with
// a directory separator. An empty password is not passed on.
//
// The archive is one book's (bookId): an entry named as the file of another book
// ("... .[N].txt" for another N) is skipped, and at most MaxEntriesWritten entries are written.
// A plain file already under an entry's name is replaced: the entry is written under a fresh
// temporary name in the destination and renamed over it. A symlink, folder or anything else
// under the name is left alone and the entry skipped, so nothing is followed or written through.
// When an entry could not be written for want of disk space or another write error (not for
// damaged data), *writeError says so for the user.
qint16 ExtractArchive(const QString &archive, const QString &destination, const QString &password,
                      qint32 bookId, QString *writeError = nullptr);

} // namespace unrar
