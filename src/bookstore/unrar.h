#pragma once
#include <QString>
#include <QStringList>

namespace unrar {

// The most entries one archive may write into the destination.
constexpr int MaxEntriesWritten = 64;

// Extracts the regular entries with a plain file name to destination + name and returns the
// count of entries written in full, or -1 when the archive does not open. destination ends with
// a directory separator. An empty password is not passed on.
//
// The archive is one book's (bookId): an entry named as the file of another book
// ("... .[N].txt" for another N) is skipped, and at most MaxEntriesWritten entries are written.
// Control characters in a name become "_". Nothing of the user's is overwritten: an entry is
// written only where nothing has that name yet, except the book's own file (ownNames: the name
// asked for and the name it is installed under), which replaces a plain file of that name; a
// symlink, folder or anything else under an own name is left alone. The names the program keeps
// in the folder (IsProgramFileName) are never written from an archive, unless they are own.
// Every entry goes under a fresh temporary name in the destination first and is renamed when
// whole. When an entry could not be written for want of disk space or another write error (not
// for damaged data), or when nothing was written because every name was taken, *writeError
// says so for the user.
qint16 ExtractArchive(const QString &archive, const QString &destination, const QString &password,
                      qint32 bookId, const QStringList &ownNames = {}, QString *writeError = nullptr);

} // namespace unrar
