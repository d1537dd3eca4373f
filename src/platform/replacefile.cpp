#include "platform/replacefile.h"
#include <QFile>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

bool replaceFile(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of becoming a
    // copy and a delete.
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("код ошибки %1").arg(GetLastError());
    return false;
#else
    // rename(2) replaces the target atomically: a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

bool moveWithoutReplacing(const QString &from, const QString &to, bool *exists, QString *error)
{
    *exists = false;
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    *exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    if (error)
        *error = QStringLiteral("код ошибки %1").arg(code);
    return false;
#else
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    int code = EINVAL;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    code = errno;
#endif
    // A file system without that rename: a second link fails where the name is taken.
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        code = errno;
    }
    *exists = code == EEXIST;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return false;
#endif
}

} // namespace platform
