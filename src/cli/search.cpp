#include "catalog/catalog.h"
#include "catalog/searchbooks.h"
#include "catalog/searchstorekeeper.h"
#include "cli/commands.h"
#include "cli/jsonline.h"
#include "cli/options.h"
#include <QDate>
#include <cstdio>

namespace {

// A null gives an empty cell, so the row keeps its columns; booleans are written as 1 or 0 because
// QVariant::toString would give true or false.
QString cell(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// The tab-separated lines: ID, author, title, series, number, 1/0 on disk, size.
QByteArray tabLines(const modTools::CatalogRows &rows)
{
    // All lines in one text, turned into UTF-8 once.
    QString text;
    text.reserve(qsizetype(rows.rowCount()) * 96);
    for (int r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += cli::printable(cell(rows(c, r))).replace(QLatin1Char('\n'), QLatin1Char('_'));
        }
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// The JSON Lines, one book a line: the number back from the shown "07" to 7, the texts as stored.
QByteArray jsonLines(const modTools::CatalogRows &rows)
{
    std::string out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        cli::JsonBook book;
        book.id = rows(0, r).toLongLong();
        std::string texts[3];
        for (int f = 0; f < 3; ++f) {
            const QVariant &v = rows(1 + f, r);
            if (!v.isNull()) {
                texts[f] = v.toString().toStdString();
                book.texts[f] = &texts[f];
            }
        }
        // The search shows p as "" for 0, "0" and the number below 10, the number above.
        const QString shownNumber = cell(rows(4, r));
        const QString digits = shownNumber.size() > 1 && shownNumber.startsWith(QLatin1Char('0'))
                ? shownNumber.mid(1)
                : shownNumber;
        bool numberOk = true;
        book.number = digits.isEmpty() ? 0 : digits.toLongLong(&numberOk);
        const std::string numberText = shownNumber.toStdString();
        if (!numberOk)
            book.numberText = &numberText;
        book.onDisk = rows(5, r).toBool();
        const QVariant &size = rows(6, r);
        const bool sizeIsInteger = size.typeId() == QMetaType::LongLong || size.typeId() == QMetaType::Int;
        book.size = size.toLongLong();
        const std::string sizeText = size.isNull() ? std::string() : size.toString().toStdString();
        if (!sizeIsInteger)
            book.sizeText = &sizeText;
        cli::appendJsonLine(out, book);
    }
    return QByteArray::fromStdString(out);
}

} // namespace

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
    const QCommandLineOption yoAsYe(QStringLiteral("yo-as-ye"),
                                    QStringLiteral("Считать «ё» и «е» одной буквой, в шаблонах и в каталоге "
                                                   "(как настройка окна Misc/SearchYoAsYe)."));
    const QCommandLineOption json(
            QStringLiteral("json"),
            QStringLiteral("JSON Lines вместо строк через табуляцию: по объекту на книгу, "
                           "{\"id\", \"author\", \"title\", \"series\", \"number\", \"on_disk\", \"size\"}, "
                           "тексты как в каталоге, null для отсутствующего текста и для номера 0."));
    cli::CommandLine line(QStringLiteral("search"), cli::CommandLine::WithoutServer,
                          {author, title, series, since, yoAsYe, json});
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
    line.applyShared(cli::CommandLine::ExistingCatalog);
    modTools::UseSavedSearchStore();

    bool more = false;
    const std::optional<modTools::CatalogRows> rows =
            modTools::SearchBooks({parser.value(author), parser.value(title), parser.value(series), sinceUnix,
                                   parser.isSet(yoAsYe)},
                                  modTools::SearchPlan::Store, &more);
    if (rows) {
        const QByteArray out = parser.isSet(json) ? jsonLines(*rows) : tabLines(*rows);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    // Written as the executable's own search writes it.
    if (more)
        std::fputs(cli::moreBooksNote(), stderr);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
