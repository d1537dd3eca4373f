#include "cli/options.h"
#include "bookstore/bookfiles.h"
#include "catalog/catalog.h"
#include "serverlink/homeaddress.h"
#include <cstdio>

namespace cli {

namespace {

const QString HomeOption = QStringLiteral("home");
const QString CatalogOption = QStringLiteral("catalog");
const QString BooksOption = QStringLiteral("books");

} // namespace

QString printable(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        if (ch.category() == QChar::Other_Control && ch != QLatin1Char('\n'))
            ch = QLatin1Char('_');
    }
    return out;
}

void note(const QString &line)
{
    std::fprintf(stderr, "%s\n", printable(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

CommandLine::CommandLine(const QString &command, Server server, const QList<QCommandLineOption> &own)
    : m_command(command), m_server(server)
{
    QList<QCommandLineOption> options = own;
    if (m_server == WithServer)
        options << QCommandLineOption(HomeOption, QString(), QStringLiteral("URL"));
    options << QCommandLineOption(CatalogOption, QString(), QStringLiteral("FILE"))
            << QCommandLineOption(BooksOption, QString(), QStringLiteral("DIR"));
    m_parser.addOptions(options);
}

bool CommandLine::parse(const QStringList &args)
{
    if (m_parser.parse(QStringList{m_command} + args))
        return true;
    note(m_parser.errorText());
    return false;
}

bool CommandLine::noPositional() const
{
    if (m_parser.positionalArguments().isEmpty())
        return true;
    note(QStringLiteral("unexpected argument: ") + m_parser.positionalArguments().constFirst());
    return false;
}

void CommandLine::applyShared() const
{
    if (m_server == WithServer && m_parser.isSet(HomeOption))
        modTools::SetHomeAddress(m_parser.value(HomeOption));
    if (m_parser.isSet(CatalogOption))
        modTools::SetCatalogPathOverride(m_parser.value(CatalogOption));
    if (m_parser.isSet(BooksOption))
        modTools::SetBooksDirOverride(m_parser.value(BooksOption));
}

} // namespace cli
