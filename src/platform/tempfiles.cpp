#include "platform/tempfiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <atomic>
#include <cstring>
#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Fixed slots: the signal handler may only read memory that nobody frees and call unlink().
constexpr int SlotCount = 16;
constexpr int PathBytes = 4096;

struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char path[PathBytes];
};

Slot g_slots[SlotCount];

#ifndef Q_OS_WIN
// The thread that guards files and renames them. A signal taken on another thread would remove
// the files while this one goes on renaming one into a name already passed over.
pthread_t g_guardingThread;

extern "C" void removeAndReraise(int sig)
{
    if (!pthread_equal(pthread_self(), g_guardingThread)) {
        pthread_kill(g_guardingThread, sig);
        return;
    }
    for (Slot &slot : g_slots) {
        if (slot.ready.load())
            ::unlink(slot.path);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

} // namespace

namespace {

#ifndef Q_OS_WIN
// The folders whose lock this process holds; their descriptors stay open until it ends.
QMutex g_heldMutex;
QSet<QString> g_held;

// Removes the temporary files of folder; only plain files, never a link or a folder.
int removeLeftovers(const QString &folder, Leftovers kinds)
{
    static const QRegularExpression all(
            QStringLiteral("^(doradozuduzo[0-9A-Fa-f]{32}\\.tmp|LHA\\.ADT\\..+\\.part)$"));
    static const QRegularExpression converters(QStringLiteral("^LHA\\.ADT\\..+\\.part$"));
    const QRegularExpression &names = kinds == Leftovers::All ? all : converters;
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && names.match(entry.fileName()).hasMatch() && QFile::remove(entry.filePath()))
            ++removed;
    return removed;
}

// Takes the shared lock on the folder once; with clean, the leftovers go first when
// nobody else holds it.
int holdFolder(const QString &folder, bool clean, Leftovers kinds = Leftovers::All)
{
    const QString dir = QFileInfo(folder).absoluteFilePath();
    const QMutexLocker lock(&g_heldMutex);
    if (g_held.contains(dir) || !QFileInfo(dir).isDir())
        return 0;
    // The lock is on the folder itself: nothing is added to it.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int removed = 0;
    if (clean && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = removeLeftovers(dir, kinds);
    // From exclusive to shared, or shared at once: another copy cleaning holds it for moments.
    ::flock(fd, LOCK_SH);
    g_held.insert(dir);
    return removed;
}
#endif

} // namespace

int useTempFolder(const QString &folder, Leftovers kinds)
{
#ifndef Q_OS_WIN
    return holdFolder(folder, true, kinds);
#else
    Q_UNUSED(folder);
    Q_UNUSED(kinds);
    return 0;
#endif
}

TempFileGuard::TempFileGuard(const QString &path) : m_slot(-1)
{
    const QByteArray bytes = QFile::encodeName(path);
    for (int i = 0; i < SlotCount && bytes.size() < PathBytes; ++i) {
        bool expected = false;
        if (!g_slots[i].claimed.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(g_slots[i].path, bytes.constData(), size_t(bytes.size()) + 1);
        g_slots[i].ready.store(true);
        m_slot = i;
        break;
    }
#ifndef Q_OS_WIN
    // A file made here is this process's: no other copy's start may take it for a leftover.
    // After the slot: a signal from now on removes the file.
    holdFolder(QFileInfo(path).absolutePath(), false);
#endif
}

TempFileGuard::~TempFileGuard()
{
    if (m_slot < 0)
        return;
    g_slots[m_slot].ready.store(false);
    g_slots[m_slot].claimed.store(false);
}

void removeTempFilesOnSignals()
{
#ifndef Q_OS_WIN
    g_guardingThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = removeAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
#endif
}

} // namespace platform
