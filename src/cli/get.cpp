#include "bookfiles/bookfiles.h"
#include "bookstore/bookdownload.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/quietanswers.h"
#include "platform/msgbox.h"
#include "platform/tempfiles.h"
#include <QEventLoop>
#include <cstdio>

namespace {

using cli::note;

} // namespace

// Fetches one book into the BOOKS folder (six attempts, no questions) and prints its path.
// A book already on disk is not fetched again.
int runGet(const QStringList &args)
{
    cli::CommandLine line("get");
    if (!line.parse(args))
        return cli::UsageError;
    const QStringList positional = line.positionalArguments();
    if (positional.size() != 1) {
        note(positional.isEmpty() ? QStringLiteral("Не указан номер книги.")
                                  : QStringLiteral("Лишний аргумент: ") + positional.at(1));
        return cli::UsageError;
    }
    bool ok = false;
    const qint32 id = positional.first().toInt(&ok);
    if (!ok || id <= 0 || positional.first() != QString::number(id)) {
        note(QStringLiteral("Неверный номер книги: ") + positional.first());
        return cli::UsageError;
    }
    line.applyShared(cli::CommandLine::ExistingCatalog);
    // A kill (not -9) while the book is written and extracted leaves none of our files behind;
    // what a kill -9 of an earlier run left goes now, unless another copy is at work there.
    platform::removeTempFilesOnSignals();
    platform::useTempFolder(modTools::GetBooksDir(false));

    QString name = modTools::FindBookFile(id);
    if (name.isEmpty()) {
        QString renameBox;
        // A failed rename is given up; its box says why the book is missing, so it is kept.
        const cli::QuietAnswers answers([&renameBox](const QString &text, int style) {
            if (style == MsgWarningAbortRetryIgnore)
                renameBox = text;
        });
        BookDownload download(id);
        QEventLoop loop;
        bool over = false;
        const auto finish = [&] {
            over = true;
            loop.quit();
        };
        QObject::connect(&download, &BookDownload::closeRequested, &loop, finish);
        QObject::connect(&download, &BookDownload::stopped, &loop, finish);
        QString shown;
        QObject::connect(&download, &BookDownload::label2Changed, &loop, [&shown](const QString &text) {
            shown = text;
            note(text);
        });
        download.start();
        if (!over)
            loop.exec();

        name = modTools::FindBookFile(id);
        if (name.isEmpty()) {
            if (!renameBox.isEmpty())
                note(renameBox);
            else if (shown != download.label2())
                note(download.label2());
            // The window's line says only that it failed; the reason goes after it.
            if (!download.extractionFailure().isEmpty() && renameBox.isEmpty())
                note(download.extractionFailure());
            return 1;
        }
    }
    std::printf(
            "%s\n",
            cli::printable(modTools::GetBooksDir(false) + QLatin1Char('/') + name).toLocal8Bit().constData());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
