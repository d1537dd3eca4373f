#include "unrar.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <limits>
#include <memory>
#include <mutex>

namespace unrar {

namespace {

// libarchive converts entry names through the C library's locale; under the default "C" locale
// every name outside ASCII fails to decode.
void useUserLocale()
{
    static std::once_flag once;
    std::call_once(once, [] { std::setlocale(LC_ALL, ""); });
}

QString entryName(archive_entry *entry)
{
    if (const wchar_t *w = archive_entry_pathname_w(entry))
        return QString::fromWCharArray(w);
    if (const char *u = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(u);
    return QString();
}

// A name that stays inside the destination folder: no separator, no drive, not "." or "..".
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    return true;
}

enum class Outcome { Written, Failed, Fatal };

// Copies the current entry's data into a new file; a file that does not get every declared byte
// is removed again.
Outcome writeEntry(archive *a, archive_entry *entry, const QString &path)
{
    QFile out(path);
    // NewOnly: never replaces an existing file and never follows a symlink planted under the name.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        archive_read_data_skip(a);
        return Outcome::Failed;
    }
    const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    qint64 total = 0;
    bool writeFailed = false;
    la_ssize_t n = 0;
    char buffer[64 * 1024];
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) {
        if (!writeFailed && out.write(buffer, n) != n)
            writeFailed = true;
        total += n;
    }
    out.close();
    if (n < 0 || writeFailed || out.error() != QFileDevice::NoError || (declared >= 0 && total != declared)) {
        QFile::remove(path);
        return n == ARCHIVE_FATAL ? Outcome::Fatal : Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace

qint16 ExtractArchive(const QString &archive, const QString &destination, const QString &password)
{
    useUserLocale();

    std::unique_ptr<struct archive, int (*)(struct archive *)> a(archive_read_new(), archive_read_free);
    if (!a)
        return -1;
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (!password.isEmpty())
        archive_read_add_passphrase(a.get(), password.toUtf8().constData());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archive).constData(), 64 * 1024) != ARCHIVE_OK)
        return -1;  // archive_read_free closes what was opened

    qint16 count = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            break;  // the end, or a header that cannot be read
        const QString name = entryName(entry);
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry)
            || !isPlainFileName(name)) {
            archive_read_data_skip(a.get());
            continue;
        }
        const Outcome outcome = writeEntry(a.get(), entry, destination + name);
        if (outcome == Outcome::Written && count < std::numeric_limits<qint16>::max())
            ++count;
        if (outcome == Outcome::Fatal)
            break;
    }
    archive_read_close(a.get());
    return count;
}

} // namespace unrar
