#pragma once
#include <QString>

namespace platform {

// A temporary file of this process, known for as long as the guard lives. Its owner removes or
// renames it; the guard only makes sure a termination signal does not leave it behind once
// removeTempFilesOnSignals() has been called.
class TempFileGuard {
public:
    explicit TempFileGuard(const QString &path);
    ~TempFileGuard();
    TempFileGuard(const TempFileGuard &) = delete;
    TempFileGuard &operator=(const TempFileGuard &) = delete;

private:
    int m_slot;
};

// From now on SIGTERM, SIGINT and SIGHUP remove every guarded file, then end the process as
// the signal would have (for a program without windows, which has no close handler).
void removeTempFilesOnSignals();

} // namespace platform
