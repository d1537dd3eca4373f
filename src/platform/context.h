#pragma once
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

// What the platform is set up with for one run: where the program and its data and settings
// are, how long a transfer waits, and who answers for the services that tests replace. One
// object per process, read through the platform's free functions (exeDir(), dataDir(),
// MsgBox(), ...); what higher layers are set up with (the catalog file, the books folder, the
// server's address) they keep themselves. Empty values and empty services mean "the default".
namespace platform {

using MsgBoxHandler = std::function<int(const QString &text, int style, const QString &title)>;
using ViewerFn = std::function<bool(const QString &path)>;
using StartDetachedFn = std::function<bool(const QString &program, const QStringList &arguments,
                                           const QString &workingDir, QString *error)>;
using GuidSourceFn = std::function<QUuid()>;
using ShowInFolderFn = std::function<bool(const QString &filePath)>;

struct Context {
    // Paths. Empty: the data folder's rule (datafolder.h) places them.
    QString exeDir;        // the executable's folder, without a final separator
    QString chosenDataDir; // --data DIR, absolute, without a final separator
    QString settingsFile;  // an INI file in place of the user's settings store

    // Transfers: the time-out of one request (0: none), and the slowest rate a transfer may
    // keep over a window before it is ended (0 bytes: no minimum).
    int timeoutMs = 30000;
    QString timeoutNote; // names the bound a time-out setting was brought within, for the reason
    qint64 minBytesPerSecond = 1024;
    int rateWindowMs = 30000;
    QString rateNote; // as timeoutNote, for the window of the minimum rate

    // Services; empty: the real one (non-interactive message box, the desktop's viewer, a
    // detached process, QUuid::createUuid, the desktop's file manager).
    MsgBoxHandler msgBox;
    ViewerFn viewer;
    StartDetachedFn startDetached;
    GuidSourceFn newGuid;
    ShowInFolderFn showInFolder;

    QString applicationTitle; // how the program names itself in boxes without a window

    // Misc/RememberLayout: the main and the export window keep size, place, columns and sort.
    bool rememberLayout = false;
};

Context &context();

} // namespace platform
