/*
 * Keeps the paths of guarded files in a fixed table that a signal handler can walk. A guard claims
 * a slot, copies its path into it and only then marks it ready; the destructor clears the marks in
 * the opposite order. The handler unlinks every ready path and raises the signal again.
 */
#include "platform/tempfiles.h"
#include <QFile>
#include <atomic>
#include <cstring>
#ifndef Q_OS_WIN
#include <csignal>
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
extern "C" void removeAndReraise(int sig)
{
    for (Slot &slot : g_slots) {
        if (slot.ready.load())
            ::unlink(slot.path);
    }
    // With the default action restored, the raised signal ends the process; it is held back until
    // this handler returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

} // namespace

TempFileGuard::TempFileGuard(const QString &path) : m_slot(-1)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= PathBytes)
        return;
    // When all slots are taken, or the path was too long above, m_slot stays -1 and the file goes
    // without signal cleanup.
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        if (!g_slots[i].claimed.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(g_slots[i].path, bytes.constData(), size_t(bytes.size()) + 1);
        g_slots[i].ready.store(true);
        m_slot = i;
        return;
    }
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
    struct sigaction action {};
    action.sa_handler = removeAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
#endif
}

} // namespace platform
