#include "platform/system.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#endif

namespace platform {

namespace {

// The desktop's own opener. On Windows and macOS the window program replaces this with
// QDesktopServices (installDesktopViewer). Elsewhere xdg-open is asked directly: only its exit
// status tells that no program opens the file, and it may stay running as long as the viewer
// does, so it is watched rather than waited for.
bool openWithDesktopCommand(const QString &path, const std::function<void()> &failedLater)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
#if defined(Q_OS_WIN)
    Q_UNUSED(failedLater);
    // True means only that explorer.exe was started, not that it opened the file.
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {native});
#elif defined(Q_OS_MACOS)
    Q_UNUSED(failedLater);
    return QProcess::startDetached(QStringLiteral("open"), {native});
#else
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // No parent: a viewer still open when the program ends is not taken down with it.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({native});
    // Nobody reads the opener's output here, so it goes straight to this process's own streams
    // instead of piling up in the QProcess. The null device as input keeps the opener from reading
    // this process's terminal.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failedLater](int exitCode, QProcess::ExitStatus status) {
                         // The object is still emitting the signal that runs this lambda, so it is
                         // deleted later from the event loop and not here.
                         process->deleteLater();
                         // A crash counts as a failure whatever the exit code says. An empty
                         // failedLater is skipped, because calling an empty std::function throws.
                         if ((status != QProcess::NormalExit || exitCode != 0) && failedLater)
                             failedLater();
                     });
    process->start();
    // The wait ends when the opener runs, not when it exits, so success here says only that
    // xdg-open was launched.
    if (!process->waitForStarted()) {
        // A process that never started emits no finished(), so the lambda above would not free it.
        delete process;
        return false;
    }
    return true;
#endif
}

// Returns false in every case, so a caller can report and fail in one return statement; a null
// error drops the text.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The first check that fails gives the reason: program found, program executable, folder present,
// start succeeded. A name with a slash or backslash is taken as a path and not searched for:
// "tool" is looked up in PATH, "./tool" is not. A relative path is checked against this process's
// current folder, not against workingDir.
bool startProcessDetached(const QString &program, const QStringList &arguments, const QString &workingDir,
                          QString *error)
{
    // QProcess only says "failed" for these; the user is told which part is wrong.
    const QString found = QFileInfo(program).isAbsolute() || program.contains(QLatin1Char('/'))
                    || program.contains(QLatin1Char('\\'))
            ? program
            : QStandardPaths::findExecutable(program);
    const QFileInfo info(found);
    if (found.isEmpty() || !info.exists())
        return setError(error,
                        QStringLiteral("Программа не найдена: %1").arg(QDir::toNativeSeparators(program)));
    // Folders can carry the execute permission too, so isExecutable() alone would let one through.
    if (!info.isFile() || !info.isExecutable())
        return setError(
                error,
                QStringLiteral("Файл не является программой: %1").arg(QDir::toNativeSeparators(program)));
    // An empty workingDir passes the check and leaves the new process in this one's current
    // folder.
    if (!workingDir.isEmpty() && !QFileInfo(workingDir).isDir())
        return setError(error,
                        QStringLiteral("Папка не найдена: %1").arg(QDir::toNativeSeparators(workingDir)));

    // A detached process does not depend on this object, which may therefore be a local that ends
    // with the function.
    QProcess process;
    process.setProgram(found);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        // Windows heeds wShowWindow only when this flag is set. It is added with |= to keep the
        // flags QProcess has already put there.
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    if (!process.startDetached()) {
        const QString reason = process.errorString();
        return setError(
                error,
                QStringLiteral("Не удалось запустить %1: %2").arg(QDir::toNativeSeparators(program), reason));
    }
    return true;
}

} // namespace

QString exeDir()
{
    const QString &overridden = context().exeDir;
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath();
}

QUuid newGuid()
{
    // The local copy stays valid during the call even if the source replaces the context's entry.
    const auto source = context().newGuid;
    return source ? source() : QUuid::createUuid();
}

// A viewer from the context receives only the path; failedLater is dropped then, and the returned
// value is the whole answer.
bool openWithViewer(const QString &path, std::function<void()> failedLater)
{
    const auto fn = context().viewer;
    return fn ? fn(path) : openWithDesktopCommand(path, failedLater);
}

// A replacement from the context takes over completely: the checks of startProcessDetached do not
// run before it.
bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QString *error)
{
    const auto fn = context().startDetached;
    return fn ? fn(program, arguments, workingDir, error)
              : startProcessDetached(program, arguments, workingDir, error);
}

QString applicationTitle()
{
    return context().applicationTitle;
}

void setApplicationTitle(const QString &title)
{
    context().applicationTitle = title;
}

} // namespace platform
