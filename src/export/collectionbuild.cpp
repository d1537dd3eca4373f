#include "export/collectionbuild.h"
#include "bookfiles/bookfiles.h"
#include "export/listfile.h"
#include "platform/filewrite.h"
#include "platform/system.h"
#include "platform/tempfiles.h"
#include "platform/usertext.h"
#include "session/homeaddress.h"
#include "session/serverconfig.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modTools {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Full path of a file in the BOOKS folder, as the converter will read it.
QString fullPathInBooks(const QString &name)
{
    return shown(QDir(GetBooksDir(false)).absoluteFilePath(name));
}

// Why file could not be opened or written, for the box: a full disk as the program says it
// everywhere, otherwise the path and the reason.
QString writeFailure(const QFileDevice &file)
{
    if (file.error() == QFileDevice::ResourceError)
        return platform::diskFullText(file.fileName());
    return QStringLiteral("Не удалось записать файл:\n%1\n%2")
            .arg(shown(file.fileName()), platform::writeFailureReason(file));
}

// Writes and closes a file opened Unbuffered (a short write on a full disk then says why); the
// text of a failure, or an empty text.
QString writeAndClose(QFile &file, const QByteArray &bytes)
{
    if (!platform::writeAll(file, bytes.constData(), bytes.size()) || !file.flush()) {
        const QString failure = writeFailure(file);
        file.close();
        return failure;
    }
    file.close();
    return QString();
}

} // namespace

QString ConverterPath()
{
    return platform::exeDir() + QStringLiteral("/ToLzhAdt.exe");
}

QString ReadmeFilePath()
{
    return GetBooksDir(true) + QStringLiteral("/readme.txt");
}

CollectionBuildResult BuildCollection(const QVector<qint32> &bookIds, const EnsureFileFn &ensureFile)
{
    CollectionBuildResult result;
    const QString converter = ConverterPath();

    // Asked first, so that the user does not wait for downloads into a build that cannot finish.
    const QFileInfo converterInfo(converter);
    if (!converterInfo.isFile()) {
        result.error =
                QStringLiteral(
                        "Не найдена программа-конвертер:\n%1\nПоложите ToLzhAdt.exe в папку программы.")
                        .arg(shown(converter));
        return result;
    }

    const QString readmePath = ReadmeFilePath();
    QFile readme(readmePath);
    if (!readme.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        result.error = writeFailure(readme);
        return result;
    }
    const QString readmeError = writeAndClose(readme, EncodeListLines({HomeAddress()}));
    if (!readmeError.isEmpty()) {
        result.error = readmeError;
        return result;
    }

    // Created before the downloads, so that a folder that takes no files is known at once; the
    // folder's lock first, so that no other copy's start takes it for a leftover.
    platform::useTempFolder(BooksDirPath());
    const QString listPath =
            BooksDirPath() + QStringLiteral("/doradozuduzo") + NewInstallID() + QStringLiteral(".tmp");
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        result.error = writeFailure(list);
        return result;
    }

    QStringList lines;
    lines.reserve(bookIds.size() + 1);
    try {
        for (const qint32 id : bookIds) {
            const QString name = ensureFile(id);
            if (!name.isEmpty())
                lines << fullPathInBooks(name);
        }
    } catch (...) {
        list.close();
        list.remove();
        throw;
    }
    lines << fullPathInBooks(QStringLiteral("readme.txt"));

    const QString listError = writeAndClose(list, EncodeListLines(lines));
    if (!listError.isEmpty()) {
        list.remove();
        result.error = listError;
        return result;
    }

    const QString listArgument = QFileInfo(listPath).absoluteFilePath();
    QString startError;
    if (!platform::startDetached(converter, {shown(listArgument)}, QDir::currentPath(), &startError)) {
        list.remove();
        // The platform's reason already names the program; without one, the path is named here.
        result.error = QStringLiteral("Не удалось запустить программу-конвертер:\n%1")
                               .arg(startError.isEmpty() ? shown(converter) : startError);
        return result;
    }
    result.started = true;
    result.listFile = listArgument;
    return result;
}

} // namespace modTools
