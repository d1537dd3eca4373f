#include "unrar.h"

#include "bookfiles/bookfiles.h"
#include "platform/filewrite.h"
#include "platform/replacefile.h"
#include "platform/tempfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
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

// A new file of our own in folder, under a name nobody else uses; the prefix is the one the
// program's leftover temporary files are cleared by. The guard comes before the file, so a
// signal never finds a file it does not know.
bool openFreshTemporary(const QString &folder, QFile &out, std::unique_ptr<platform::TempFileGuard> &guard)
{
    for (int tries = 0; tries < 8; ++tries) {
        out.setFileName(folder + QStringLiteral("doradozuduzo")
                        + QUuid::createUuid().toString(QUuid::Id128).toUpper() + QStringLiteral(".tmp"));
        guard = std::make_unique<platform::TempFileGuard>(out.fileName());
        // NewOnly: never an existing file, never through a symlink planted under the name.
        // Unbuffered: a write that fails reports why (a full disk as ResourceError).
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        guard.reset();
        if (QFileInfo::exists(out.fileName()) || QFileInfo(out.fileName()).isSymLink())
            continue;
        return false;
    }
    return false;
}

enum class Install { Replacing, OnlyNew };

// Copies the current entry's data into a fresh temporary file in folder and renames it to
// path; a file that does not get every declared byte is removed again and path is untouched.
// *taken: path was taken when the entry came to be installed without replacing.
Outcome writeEntry(archive *a, archive_entry *entry, const QString &folder, const QString &path,
                   Install install, bool *taken, QString *writeError)
{
    *taken = false;
    QFile out;
    std::unique_ptr<platform::TempFileGuard> guard;
    if (!openFreshTemporary(folder, out, guard)) {
        if (writeError)
            *writeError = platform::writeFailureText(out);
        archive_read_data_skip(a);
        return Outcome::Failed;
    }
    const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    qint64 total = 0;
    bool writeFailed = false;
    la_ssize_t n = 0;
    char buffer[64 * 1024];
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) {
        if (!writeFailed && !platform::writeAll(out, buffer, n))
            writeFailed = true;
        total += n;
    }
    writeFailed = !out.flush() || writeFailed;
    if ((writeFailed || out.error() != QFileDevice::NoError) && writeError)
        *writeError = platform::writeFailureText(out);
    out.close();
    if (n < 0 || writeFailed || out.error() != QFileDevice::NoError || (declared >= 0 && total != declared)) {
        QFile::remove(out.fileName());
        return n == ARCHIVE_FATAL ? Outcome::Fatal : Outcome::Failed;
    }
    QString renameError;
    const bool moved = install == Install::Replacing
            ? platform::replaceFile(out.fileName(), path, &renameError)
            : platform::moveWithoutReplacing(out.fileName(), path, taken, &renameError);
    if (!moved) {
        QFile::remove(out.fileName());
        if (writeError && !*taken)
            *writeError = QStringLiteral("Не удалось записать файл \"%1\" (%2)")
                                  .arg(QDir::toNativeSeparators(path), renameError);
        return Outcome::Failed;
    }
    return Outcome::Written;
}

// Whether anything, a dangling link included, is under path.
bool taken(const QString &path)
{
    const QFileInfo existing(path);
    return existing.exists() || existing.isSymLink();
}

// Whether an own entry may go to path: nothing there yet, or a plain file that it replaces.
bool mayReplace(const QString &path)
{
    const QFileInfo existing(path);
    if (existing.isSymLink())
        return false;
    return !existing.exists() || existing.isFile();
}

} // namespace

qint16 ExtractArchive(const QString &archive, const QString &destination, const QString &password,
                      qint32 bookId, const QStringList &ownNames, QString *writeError)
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
        return -1; // archive_read_free closes what was opened

    qint16 count = 0;
    QString refused; // why an entry was not written although it could have been
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            break; // the end, or a header that cannot be read
        const QString raw = entryName(entry);
        const QString name = modTools::WithoutControlCharacters(raw);
        const std::optional<qint32> bookOfName = modTools::BookIdOfFileName(name);
        const bool own = ownNames.contains(name);
        const QString path = destination + name;
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry)
            || !isPlainFileName(raw) || (bookOfName && *bookOfName != bookId)) {
            archive_read_data_skip(a.get());
            continue;
        }
        const auto refuse = [&](const char *why) {
            refused = QStringLiteral("Файл \"%1\" из архива не записан: %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromUtf8(why));
        };
        if (!own && (modTools::IsProgramFileName(name) || taken(path))) {
            refuse(modTools::IsProgramFileName(name) ? "так называется файл самой программы"
                                                     : "файл с таким именем уже есть");
            archive_read_data_skip(a.get());
            continue;
        }
        if (own && !mayReplace(path)) {
            archive_read_data_skip(a.get());
            continue;
        }
        bool wasTaken = false;
        const Outcome outcome =
                writeEntry(a.get(), entry, destination, path, own ? Install::Replacing : Install::OnlyNew,
                           &wasTaken, writeError);
        if (wasTaken)
            refuse("файл с таким именем уже есть");
        if (outcome == Outcome::Written && ++count == MaxEntriesWritten)
            break;
        if (outcome == Outcome::Fatal)
            break;
    }
    archive_read_close(a.get());
    if (count == 0 && writeError && writeError->isEmpty())
        *writeError = refused;
    return count;
}

} // namespace unrar
