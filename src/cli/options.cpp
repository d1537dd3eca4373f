#include "cli/options.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/firststart.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include "session/homeaddress.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

QString printable(const QString &text)
{
    // The control characters (category Cc) are U+0000-U+001F and U+007F-U+009F, tested by
    // range; a text without them is handed back as it is, not copied: the command line prints
    // every cell of up to 4096 rows through here.
    const auto replaced = [](QChar ch) {
        const char16_t u = ch.unicode();
        // Tab (0x09) and U+0085 match, the line break does not. A caller that needs one line per
        // text has to replace line breaks itself, as runSearch does.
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

CommandLine::CommandLine(const char *command) : m_command(*findCommand(command)) {}

bool CommandLine::parse(const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(utf8(arg));
    std::string text;
    switch (readCommandLine(m_command, list, m_line, text)) {
    case LineEnd::Invalid:
        noteLine(text);
        return false;
    case LineEnd::Answer:
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        throw Answered{0};
    case LineEnd::Run:
        break;
    }
    return true;
}

QString CommandLine::value(const char *name) const
{
    return QString::fromStdString(m_line.value(name));
}

QStringList CommandLine::positionalArguments() const
{
    QStringList list;
    for (const std::string &arg : m_line.positional())
        list << QString::fromStdString(arg);
    return list;
}

bool CommandLine::noPositional() const
{
    if (m_line.positional().empty())
        return true;
    note(QStringLiteral("Лишний аргумент: ") + QString::fromStdString(m_line.positional().front()));
    return false;
}

void CommandLine::applyShared(Catalog catalog) const
{
    if (m_command.server && isSet("home"))
        modTools::SetHomeAddress(value("home"));
    if (isSet("data"))
        platform::setChosenDataDir(value("data"));
    if (isSet("catalog"))
        modTools::SetCatalogPathOverride(value("catalog"));
    if (isSet("books"))
        modTools::SetBooksDirOverride(value("books"));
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
