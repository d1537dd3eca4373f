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
// the signal would have (for a program without windows, which has no close handler). Called on
// the thread that makes and renames the guarded files: the files are removed on that thread.
void removeTempFilesOnSignals();

// The temporary files the programs keep in a folder (BOOKS): "doradozuduzo" + 32 hexadecimal
// digits + ".tmp" (downloads, extractions, list files) and the converter's "LHA.ADT.*.part".
// Every process that makes or reads them holds a shared lock (flock) on the folder itself for as
// long as it runs (the system drops it when the process ends, a kill included). useTempFolder takes it; when no other process holds it, it first removes the
// temporary files of the kinds given that copies which ended without removing theirs left
// behind, and returns how many. A missing folder is left alone (0). Without such locks (Windows)
// nothing is removed.
enum class Leftovers {
    All,           // the program's and the converter's
    ConverterOnly, // the converter's own: it reads a list file of the program's
};
int useTempFolder(const QString &folder, Leftovers kinds = Leftovers::All);

} // namespace platform
