#include "platform/singleinstance.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace platform {

namespace {

// The folder's identity: its canonical path (letter case ignored where the file system does).
QString folderKey(const QString &dataFolder)
{
    QString path = QFileInfo(dataFolder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
#ifdef Q_OS_WIN
    path = path.toLower();
#endif
    return QString::fromLatin1(
            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

// The user's own folder for sockets and locks; the temporary folder, with the user's ID in the
// names, where the system gives none.
QString userPrefix()
{
#ifdef Q_OS_WIN
    return QStringLiteral("doradozuduzo-") + qEnvironmentVariable("USERNAME") + QLatin1Char('-');
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // A socket path is limited to about a hundred bytes.
    if (!runtime.isEmpty() && QDir().mkpath(runtime) && runtime.size() < 60)
        return runtime + QStringLiteral("/doradozuduzo-");
    return QDir::tempPath() + QStringLiteral("/doradozuduzo-") + QString::number(getuid()) + QLatin1Char('-');
#endif
}

QString lockPath(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock");
#else
    return name + QStringLiteral(".lock");
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_name(serverName(dataFolder))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataFolder)
{
    return userPrefix() + folderKey(dataFolder);
}

QByteArray SingleInstance::request()
{
    return QByteArrayLiteral("activate\n");
}

QByteArray SingleInstance::answer()
{
    return QByteArrayLiteral("ok\n");
}

SingleInstance::Outcome SingleInstance::claim(int waitMs)
{
    m_lock = std::make_unique<QLockFile>(lockPath(m_name));
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (m_lock->tryLock(0))
            return listen() ? First : Beside;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Beside;
        // The holder may still be starting: ask until it answers or the time is up.
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(int(qMin<qint64>(1000, deadline.remainingTime())))) {
            socket.write(request());
            socket.flush();
            while (!socket.canReadLine() && !deadline.hasExpired())
                if (!socket.waitForReadyRead(int(qMin<qint64>(1000, deadline.remainingTime())))
                    && socket.state() != QLocalSocket::ConnectedState)
                    break;
            if (socket.canReadLine() && socket.readLine() == answer())
                return Handed;
        }
        if (deadline.hasExpired())
            return Beside;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed holder leaves its socket behind; the lock says it is ours now.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answerConnection);
    return true;
}

void SingleInstance::answerConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine())
                return;
            const bool asked = socket->readLine() == request();
            if (asked) {
                emit activationRequested();
                socket->write(answer());
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace platform

// Keeps this class's meta-object out of the target-wide moc object.
#include "moc_singleinstance.cpp"
