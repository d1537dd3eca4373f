#include "bookstore/bookfiles.h"
#include "catalog/catalog.h"
#include "cli/commands.h"
#include <QCommandLineParser>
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
    QCommandLineParser parser;
    const QCommandLineOption author(QStringLiteral("author"), QString(), QStringLiteral("P"));
    const QCommandLineOption title(QStringLiteral("title"), QString(), QStringLiteral("P"));
    const QCommandLineOption series(QStringLiteral("series"), QString(), QStringLiteral("P"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption catalog(QStringLiteral("catalog"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption books(QStringLiteral("books"), QString(), QStringLiteral("DIR"));
    parser.addOptions({author, title, series, since, catalog, books});
    if (!parser.parse(QStringList{QStringLiteral("search")} + args)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "unexpected argument: %s\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }

    qint32 sinceUnix = 0;
    if (parser.isSet(since)) {
        const QDate day = QDate::fromString(parser.value(since), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) {
            std::fprintf(stderr, "--since wants a date as YYYY-MM-DD, not \"%s\"\n",
                         qPrintable(parser.value(since)));
            return 2;
        }
        sinceUnix = modTools::DateToUnix(day);
    }
    if (parser.isSet(catalog))
        modTools::SetCatalogPathOverride(parser.value(catalog));
    if (parser.isSet(books))
        modTools::SetBooksDirOverride(parser.value(books));

    const std::optional<modTools::CatalogRows> rows = modTools::SearchBooks(
        parser.value(author), parser.value(title), parser.value(series), sinceUnix);
    if (!rows)
        return 0;
    QByteArray out;
    for (int r = 0; r < rows->rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < rows->columnCount(); ++c)
            line << cell((*rows)(c, r));
        out += line.join(QLatin1Char('\t')).toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
