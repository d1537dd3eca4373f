#include "cli/commands.h"
#include "cli/options.h"
#include "serverlink/portionapply.h"
#include "serverlink/serverconfig.h"
#include <cstdio>

namespace {

using cli::note;

// A line on stderr per portion and every ProgressEvery records, so a watcher sees it move.
constexpr int ProgressEvery = 1000;
// Six loads per portion: the counter shows 5 down to 0, as in the window.
constexpr int Attempts = 5;

QString booksLine(int books)
{
    return QStringLiteral("Книг:     %1").arg(books);
}

} // namespace

// Brings the catalog up to date from the book server. stdout gets the number of records
// applied; a portion that cannot be loaded six times in a row ends the run with its reason.
int runSync(const QStringList &args)
{
    cli::CommandLine line(QStringLiteral("sync"), cli::CommandLine::WithServer);
    if (!line.parse(args) || !line.noPositional())
        return cli::UsageError;
    line.applyShared();

    QString nextUrl = modTools::FirstPortionUrl();
    int total = 0;
    int skipped = 0;
    while (!nextUrl.isEmpty()) {
        std::unique_ptr<platform::XmlDocument> doc;
        for (int attempt = Attempts;; --attempt) {
            note(QStringLiteral("Получение порции данных...  (%1)").arg(attempt));
            doc = modTools::NewXmlDoc();
            doc->load(modTools::ReplaceCommonPlaceholders(nextUrl));
            if (doc->parseError().errorCode == 0)
                break;
            if (attempt == 0) {
                note(QStringLiteral("Ошибка при получении данных:\n") + doc->parseError().reason);
                note(booksLine(total));
                std::printf("%d\n", total);
                std::fflush(stdout);
                return 1;
            }
        }
        const platform::XmlNode root = doc->documentElement();
        nextUrl = modTools::NextPortionUrl(root);
        note(QStringLiteral("Обновление локальной базы..."));
        const int before = total;
        const modTools::PortionOutcome outcome =
            modTools::ApplyPortionRecords(root, [before](int applied) {
                if (applied % ProgressEvery == 0)
                    note(booksLine(before + applied));
            });
        total += outcome.applied;
        skipped += outcome.skipped;
        note(booksLine(total));
    }
    note(QStringLiteral("Синхронизация завершена."));
    if (skipped > 0)
        note(QStringLiteral("Пропущено неверных записей: %1").arg(skipped));
    std::printf("%d\n", total);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
