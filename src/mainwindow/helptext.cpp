#include "mainwindow/helptext.h"
#include <QStringList>

namespace mainwindow {

QString HelpText(const QString &feedbackAddress)
{
    const QString separator(128, QLatin1Char('-'));
    // Sets the three pattern examples and the address apart from the running text.
    const QString indent(8, QLatin1Char(' '));
    const QStringList lines{
            QStringLiteral("При поиске можно использовать шаблоны с символом \"*\" (звёздочка)."),
            QStringLiteral("Например:"),
            indent + QStringLiteral("\"Достоев*\" - будут найдены все записи, начинающиеся на \"Достоев\""),
            indent + QStringLiteral("\"*сон\" - будут найдены все записи, завершающиеся на \"сон\""),
            indent + QStringLiteral("\"*Поттер*\" - будут найдены все записи, содержащие \"Поттер\""),
            separator,
            QStringLiteral("Кнопка \"Обновить\" служит для получения свежей картотеки из Internet."),
            separator,
            QStringLiteral("Выбрав несколько книг и нажав кнопку \"В архив\" можно создать"),
            QStringLiteral("специальный LHA.ADT архив для  чтения на CASIO Pocket Viewer."),
            separator,
            QStringLiteral("ВНИМАНИЕ! Используетются настройки прокси из Internet Explorer."),
            separator,
            QStringLiteral("Замечания, пожелания и предложения ожидаются по адресу"),
            indent + feedbackAddress,
    };
    // Joining puts a line end only between entries, so the fifteen lines get fourteen. An empty
    // address still leaves a last line, made of the eight spaces of the indent.
    return lines.join(QStringLiteral("\r\n"));
}

QString SpokenHelpText(const QString &helpText)
{
    QStringList spoken;
    for (const QString &line : helpText.split(QStringLiteral("\r\n"))) {
        // 128 hyphens would be read out one by one.
        if (!line.isEmpty() && line.count(QLatin1Char('-')) == line.size())
            continue;
        spoken << line.trimmed();
    }
    return spoken.join(QLatin1Char('\n'));
}

} // namespace mainwindow
