#include "cli/commands.h"
#include "cli/options.h"
#include "cli/quietanswers.h"
#include "platform/msgbox.h"
#include "searchstore/searchstorekeeper.h"
#include "serverlink/catalogsync.h"
#include <QEventLoop>
#include <cstdio>

namespace {

using cli::note;

QString booksLine(int books)
{
    return QStringLiteral("Книг:     %1").arg(books);
}

} // namespace

// Brings the catalog up to date from the book server: one line on stderr per portion written,
// the number of records applied on stdout, also when a portion cannot be loaded six times in a
// row or the catalog refuses one (then with exit status 1).
int runSync(const QStringList &args)
{
    cli::CommandLine line("sync");
    if (!line.parse(args) || !line.noPositional())
        return cli::UsageError;
    line.applyShared(cli::CommandLine::MakeCatalog);

    // A portion that failed six times is not tried again, a failed rename is given up; the
    // texts of the boxes go to stderr.
    const cli::QuietAnswers answers([](const QString &text, int) {
        QString shown = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.remove(QStringLiteral("\n\nПопробовать еще раз?"));
        note(shown);
    });
    CatalogSync sync;
    int shownAttempt = 5;
    QObject::connect(&sync, &CatalogSync::changed, &sync, [&] {
        // A repeated load says so; the first load of every portion goes without a line.
        if (sync.attemptsLeft() != shownAttempt && sync.label1().startsWith(QStringLiteral("Получение"))) {
            shownAttempt = sync.attemptsLeft();
            if (shownAttempt < 5)
                note(sync.label1());
        }
    });
    QObject::connect(&sync, &CatalogSync::portionWritten, &sync, [&] {
        shownAttempt = 5;
        note(booksLine(sync.books()));
    });
    QEventLoop loop;
    QObject::connect(&sync, &CatalogSync::finished, &loop, &QEventLoop::quit);
    sync.start();
    if (sync.end() == CatalogSync::End::Running)
        loop.exec();

    if (sync.end() == CatalogSync::End::Complete)
        note(QStringLiteral("Синхронизация завершена."));
    if (sync.skipped() > 0)
        note(QStringLiteral("Пропущено неверных записей: %1").arg(sync.skipped()));
    if (sync.cut() > 0)
        note(QStringLiteral("Сокращено слишком длинных полей: %1").arg(sync.cut()));
    // The saved copy of the search store follows the books written, so the next search is quick.
    if (sync.books() > 0)
        modTools::RefreshSavedSearchStore();
    std::printf("%d\n", sync.books());
    const bool written = std::fflush(stdout) == 0;
    return sync.end() == CatalogSync::End::Complete && written ? 0 : 1;
}
