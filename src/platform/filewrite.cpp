#include "platform/filewrite.h"
#include "platform/usertext.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace platform {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Why folder, which does not exist, cannot be made: what the nearest folder above it that
// exists refuses. Empty when that one takes new entries after all.
QString whyFolderIsMissing(const QString &folder)
{
    QString above = folder;
    do {
        above = QFileInfo(above).absolutePath();
    } while (!QFileInfo(above).exists() && !QDir(above).isRoot());
    if (!QFileInfo(above).isDir())
        return fileErrorText(QStringLiteral("Not a directory"));
#ifdef Q_OS_WIN
    return QFileInfo(above).isWritable() ? QString() : fileErrorText(QStringLiteral("Permission denied"));
#else
    // access() and not the mode bits: it also knows a read-only file system.
    if (::access(QFile::encodeName(above).constData(), W_OK | X_OK) == 0)
        return QString();
    return fileErrorReason(QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

} // namespace

bool writeAll(QFileDevice &file, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString diskFullText(const QString &path)
{
    return QStringLiteral("Недостаточно места на диске: не удалось записать файл \"%1\"").arg(shown(path));
}

QString writeFailureReason(const QFileDevice &file)
{
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString why = whyFolderIsMissing(folder);
        if (!why.isEmpty())
            return QStringLiteral("не удалось создать папку \"%1\": %2").arg(shown(folder), why);
    }
    return fileErrorReason(file.errorString());
}

QString writeFailureText(const QFileDevice &file)
{
    if (file.error() == QFileDevice::ResourceError)
        return diskFullText(file.fileName());
    return QStringLiteral("Не удалось записать файл \"%1\" (%2)")
            .arg(shown(file.fileName()), writeFailureReason(file));
}

} // namespace platform
