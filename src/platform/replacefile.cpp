#include "platform/replacefile.h"
#include <QFile>
#include <csignal>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#endif

namespace platform {

bool replaceFile(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = QStringLiteral("код ошибки %1").arg(GetLastError());
    return false;
#else
    // rename(2) replaces the target atomically: a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

namespace {

// The signal handler may only read a plain buffer and call unlink.
char g_pendingPath[4096];
volatile std::sig_atomic_t g_pendingSet = 0;

extern "C" void removeAndEnd(int sig)
{
    if (g_pendingSet) {
#ifdef Q_OS_WIN
        std::remove(g_pendingPath);
#else
        ::unlink(g_pendingPath);
#endif
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void removeOnInterrupt(const QString &path)
{
    g_pendingSet = 0;
    const QByteArray encoded = QFile::encodeName(path);
    if (path.isEmpty() || encoded.size() >= int(sizeof g_pendingPath))
        return;
    std::memcpy(g_pendingPath, encoded.constData(), size_t(encoded.size()) + 1);
    static bool installed = false;
    if (!installed) {
        installed = true;
        std::signal(SIGINT, removeAndEnd);
        std::signal(SIGTERM, removeAndEnd);
#ifdef SIGHUP
        std::signal(SIGHUP, removeAndEnd);
#endif
    }
    g_pendingSet = 1;
}

} // namespace platform
