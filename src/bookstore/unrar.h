#pragma once
#include <QString>

namespace unrar {

// Extracts every regular entry with a plain file name to destination + name. Returns the count
// of entries written in full, or -1 when the archive does not open. destination ends with a
// directory separator. An empty password is not passed on.
qint16 ExtractArchive(const QString &archive, const QString &destination, const QString &password);

} // namespace unrar
