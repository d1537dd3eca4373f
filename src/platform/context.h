#pragma once
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

// What one run of the program is set up with: where its files are, which server it talks to,
// how long it waits, and who answers for the services that tests replace. One object per
// process; every part reads it through the free functions of its subsystem (CatalogPath(),
// GetBooksDir(), exeDir(), MsgBox(), ...). Empty values and empty services mean "the default".
namespace platform {

using MsgBoxHandler = std::function<int(const QString &text, int style, const QString &title)>;
using ViewerFn = std::function<bool(const QString &path)>;
using StartDetachedFn = std::function<bool(const QString &program, const QStringList &arguments,
                                           const QString &workingDir, QString *error)>;
using GuidSourceFn = std::function<QUuid()>;
using ShowInFolderFn = std::function<bool(const QString &filePath)>;

struct Context {
    // Paths. Empty: the data folder's rule (datafolder.h) places them.
    QString exeDir;             // the executable's folder, without a final separator
    QString chosenDataDir;      // --data DIR, absolute, without a final separator
    QString catalogFile;        // --catalog FILE
    QString booksDir;           // --books DIR
    QString booksFolderSetting; // Misc/BooksFolder of the program, below --books DIR
    QString settingsFile;       // an INI file in place of the user's settings store

    // The command line's book server and feedback address; empty: the settings decide.
    QString homeAddress;
    QString feedbackAddress;

    // Transfers: the time-out of one request (0: none), and the slowest rate a transfer may
    // keep over a window before it is ended (0 bytes: no minimum).
    int timeoutMs = 30000;
    QString timeoutNote; // names the bound a time-out setting was brought within, for the reason
    qint64 minBytesPerSecond = 1024;
    int rateWindowMs = 30000;
    QString rateNote; // as timeoutNote, for the window of the minimum rate
    // How often a book download looks whether its request has completed.
    int downloadPollMs = 200;

    // Options of the search (section Misc): ё taken as е; a search while the user types.
    bool searchYoAsYe = false;
    bool searchAsYouType = false;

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
