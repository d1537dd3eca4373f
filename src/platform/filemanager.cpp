#include "platform/filemanager.h"
#include "platform/context.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>
#endif

namespace platform {

namespace {

bool showInDesktopFolder(const QString &filePath)
{
    const QFileInfo file(filePath);
    const QString native = QDir::toNativeSeparators(file.absoluteFilePath());
#if defined(Q_OS_WIN)
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {QStringLiteral("/select,") + native});
#elif defined(Q_OS_MACOS)
    return QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), native});
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager on the bus: the folder, opened as any other file.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && QProcess::startDetached(opener, {file.absolutePath()});
#endif
}

} // namespace

bool showInFolder(const QString &filePath)
{
    const auto fn = context().showInFolder;
    return fn ? fn(filePath) : showInDesktopFolder(filePath);
}

} // namespace platform
