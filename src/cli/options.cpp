#include "cli/options.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/firststart.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include "session/homeaddress.h"
#include "session/version.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

const QString HomeOption = QStringLiteral("home");
const QString DataOption = QStringLiteral("data");
const QString CatalogOption = QStringLiteral("catalog");
const QString BooksOption = QStringLiteral("books");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");

QString &commandUsage()
{
    static QString usage;
    return usage;
}

void printOut(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

QString printable(const QString &text)
{
    // The control characters (category Cc) are U+0000-U+001F and U+007F-U+009F, tested by
    // range; a text without them is handed back as it is, not copied: the command line prints
    // every cell of up to 4096 rows through here.
    const auto replaced = [](QChar ch) {
        const char16_t u = ch.unicode();
        return (u < 0x20 || (u >= 0x7F && u <= 0x9F)) && u != u'\n';
    };
    if (std::none_of(text.cbegin(), text.cend(), replaced))
        return text;
    QString out = text;
    for (QChar &ch : out) {
        if (replaced(ch))
            ch = QLatin1Char('_');
    }
    return out;
}

void note(const QString &line)
{
    std::fprintf(stderr, "%s\n", printable(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

QString versionLine()
{
    return QStringLiteral("doradozuduzo-cli %1.%2.%3")
            .arg(version::Major)
            .arg(version::Minor)
            .arg(version::Build);
}

QString exitStatusText()
{
    return QStringLiteral("Коды завершения: 0 - работа окончена, 1 - ошибка (причина - в stderr), "
                          "2 - неверная командная строка.\n");
}

void setCommandUsage(const QString &usage)
{
    commandUsage() = usage;
}

CommandLine::CommandLine(const QString &command, Server server, const QList<QCommandLineOption> &own)
    : m_command(command), m_server(server)
{
    QList<QCommandLineOption> options = own;
    if (m_server == WithServer)
        options << QCommandLineOption(
                HomeOption, QStringLiteral("Адрес сервера библиотеки (вместо настройки Misc/HomeAddress)."),
                QStringLiteral("URL"));
    options << QCommandLineOption(DataOption, QStringLiteral("Папка каталога tolvar.mdb и книг BOOKS."),
                                  QStringLiteral("DIR"))
            << QCommandLineOption(CatalogOption, QStringLiteral("Файл каталога."), QStringLiteral("FILE"))
            << QCommandLineOption(BooksOption, QStringLiteral("Папка файлов книг."), QStringLiteral("DIR"))
            << QCommandLineOption({QStringLiteral("h"), HelpOption}, QStringLiteral("Эта справка."))
            << QCommandLineOption(VersionOption, QStringLiteral("Версия программы."));
    m_parser.addOptions(options);
}

bool CommandLine::parse(const QStringList &args)
{
    if (!m_parser.parse(QStringList{m_command} + args)) {
        note(m_parser.errorText());
        return false;
    }
    if (m_parser.isSet(HelpOption)) {
        // The parser's own text without its first line, which names the program file.
        printOut(QStringLiteral("Использование: doradozuduzo-cli ") + commandUsage() + QStringLiteral("\n\n")
                 + m_parser.helpText().section(QLatin1Char('\n'), 1).trimmed() + QStringLiteral("\n\n")
                 + exitStatusText());
        throw Answered{0};
    }
    if (m_parser.isSet(VersionOption)) {
        printOut(versionLine() + QLatin1Char('\n'));
        throw Answered{0};
    }
    return true;
}

bool CommandLine::noPositional() const
{
    if (m_parser.positionalArguments().isEmpty())
        return true;
    note(QStringLiteral("Лишний аргумент: ") + m_parser.positionalArguments().constFirst());
    return false;
}

void CommandLine::applyShared(Catalog catalog) const
{
    if (m_server == WithServer && m_parser.isSet(HomeOption))
        modTools::SetHomeAddress(m_parser.value(HomeOption));
    if (m_parser.isSet(DataOption))
        platform::setChosenDataDir(m_parser.value(DataOption));
    if (m_parser.isSet(CatalogOption))
        modTools::SetCatalogPathOverride(m_parser.value(CatalogOption));
    if (m_parser.isSet(BooksOption))
        modTools::SetBooksDirOverride(m_parser.value(BooksOption));
    if (catalog == MakeCatalog) {
        if (modTools::CreateMissingCatalog())
            note(QStringLiteral("Создан новый каталог %1")
                         .arg(QDir::toNativeSeparators(modTools::CatalogPath())));
        return;
    }
    const QFileInfo file(modTools::CatalogPath());
    if (!file.exists())
        throw AppError(0, QStringLiteral("doradozuduzo-cli"),
                       QStringLiteral("Каталог %1 не найден")
                               .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
}

} // namespace cli
