#include "platform/qttexts.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace platform {

namespace {

struct Phrase {
    const char *english;
    const char *russian;
};

// The parser's texts in the words of Qt's own Russian translation.
const Phrase kParserPhrases[] = {
        {"Unknown option '%1'.", "Неизвестный параметр «%1»."},
        {"Unknown options: %1.", "Неизвестные параметры: %1."},
        {"Missing value after '%1'.", "Отсутствует значение после «%1»."},
        {"Unexpected value after '%1'.", "Неожиданное значение после «%1»."},
        {"Usage: %1", "Использование: %1"},
        {"Options:", "Параметры:"},
        {"Arguments:", "Аргументы:"},
        {"[options]", "[параметры]"},
        {"Displays help on commandline options.", "Вывод справки по параметрам командной строки."},
        {"Displays version information.", "Вывод информации о версии."},
};

class ParserTexts : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        if (!context || !sourceText || std::strcmp(context, "QCommandLineParser") != 0)
            return QString();
        for (const Phrase &p : kParserPhrases)
            if (std::strcmp(sourceText, p.english) == 0)
                return QString::fromUtf8(p.russian);
        return QString();
    }
};

} // namespace

void installParserTexts()
{
    static ParserTexts texts;
    QCoreApplication::removeTranslator(&texts);
    QCoreApplication::installTranslator(&texts);
}

bool installQtTranslation(const QString &folder)
{
    static QTranslator qt;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    QCoreApplication::removeTranslator(&qt);
    if (!qt.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 dir))
        return false;
    QCoreApplication::installTranslator(&qt);
    return true;
}

} // namespace platform
