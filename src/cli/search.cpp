#include "catalog/catalog.h"
#include "catalog/searchstorekeeper.h"
#include "cli/commands.h"
#include "cli/options.h"
#include <QDate>
#include <cstdio>

namespace {

QString cell(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

// One tab-separated line per book: ID, author, title, series, number, 1/0 on disk, size.
int runSearch(const QStringList &args)
{
    const QCommandLineOption author(QStringLiteral("author"),
                                    QStringLiteral("Шаблон автора (* - любые символы)."),
                                    QStringLiteral("P"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Шаблон названия."),
                                   QStringLiteral("P"));
    const QCommandLineOption series(QStringLiteral("series"), QStringLiteral("Шаблон серии."),
                                    QStringLiteral("P"));
    const QCommandLineOption since(
            QStringLiteral("since"),
            QStringLiteral("Только записи новее этого дня (ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)."),
            QStringLiteral("DATE"));
    cli::CommandLine line(QStringLiteral("search"), cli::CommandLine::WithoutServer,
                          {author, title, series, since});
    if (!line.parse(args) || !line.noPositional())
        return cli::UsageError;
    const QCommandLineParser &parser = line.parser();

    qint32 sinceUnix = 0;
    if (parser.isSet(since)) {
        // The Russian form the window shows, or the ISO one scripts write.
        QDate day = QDate::fromString(parser.value(since), QStringLiteral("dd.MM.yyyy"));
        if (!day.isValid())
            day = QDate::fromString(parser.value(since), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) {
            cli::note(QStringLiteral("Неверная дата в --since: \"%1\" (нужна ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)")
                              .arg(parser.value(since)));
            return cli::UsageError;
        }
        sinceUnix = modTools::DateToUnix(day);
    }
    line.applyShared();
    modTools::UseSavedSearchStore();

    const std::optional<modTools::CatalogRows> rows =
            modTools::SearchBooks(parser.value(author), parser.value(title), parser.value(series), sinceUnix);
    if (!rows)
        return 0;
    // All lines in one text, turned into UTF-8 once.
    QString text;
    text.reserve(qsizetype(rows->rowCount()) * 96);
    for (int r = 0; r < rows->rowCount(); ++r) {
        for (int c = 0; c < rows->columnCount(); ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += cli::printable(cell((*rows)(c, r))).replace(QLatin1Char('\n'), QLatin1Char('_'));
        }
        text += QLatin1Char('\n');
    }
    const QByteArray out = text.toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
