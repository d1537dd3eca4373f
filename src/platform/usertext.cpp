#include "platform/usertext.h"
#include "platform/filephrases.h"
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace platform {

namespace {

using Phrase = FilePhrase;

// The reasons of Qt's XML reader (QXmlStreamReader, and QDomDocument through it).
const Phrase kXmlPhrases[] = {
        {"Encountered incorrectly encoded content.", "Текст документа не в объявленной кодировке."},
        {"Premature end of document.", "Документ оборван: он кончился раньше, чем закрыты его элементы."},
        {"Unexpected '%1'.", "Неожиданный знак «%1»."},
        {"Expected %1, but got '%2'.", "Ожидалось %1, а стоит «%2»."},
        {"'%1', '%2' or '%3'", "«%1», «%2» или «%3»"},
        {"'%1' or '%2'", "«%1» или «%2»"},
        {"Opening and ending tag mismatch.", "Открывающий и закрывающий теги не совпадают."},
        {"Invalid XML character.", "Недопустимый в XML знак."},
        {"Invalid document.", "Это не документ XML."},
        {"Extra content at end of document.", "После конца документа есть ещё что-то."},
        {"Invalid entity value.", "Недопустимое значение сущности."},
        {"Invalid processing instruction name.", "Недопустимое имя инструкции обработки."},
        {"Attribute '%1' redefined.", "Атрибут «%1» задан дважды."},
        {"Unsupported XML version.", "Эта версия XML не поддерживается."},
        {"Invalid XML version string.", "Недопустимая строка версии XML."},
        {"Invalid XML name.", "Недопустимое имя XML."},
        {"Invalid character reference.", "Недопустимая ссылка на знак."},
        {"Invalid attribute in XML declaration.", "Недопустимый атрибут в объявлении XML."},
        {"%1 is an invalid encoding name.", "«%1» — недопустимое имя кодировки."},
        {"Sequence ']]>' not allowed in content.", "Последовательность «]]>» недопустима в тексте."},
        {"Namespace prefix '%1' not declared", "Префикс пространства имён «%1» не объявлен."},
        {"Illegal namespace declaration.", "Недопустимое объявление пространства имён."},
        {"Start tag expected.", "Ожидался открывающий тег."},
        {"Expected character data.", "Ожидался текст."},
        {"Entity '%1' not declared.", "Сущность «%1» не объявлена."},
        {"Reference to unparsed entity '%1'.", "Ссылка на неразбираемую сущность «%1»."},
        {"Reference to external entity '%1' in attribute value.",
         "Ссылка на внешнюю сущность «%1» в значении атрибута."},
        {"XML declaration not at start of document.", "Объявление XML стоит не в начале документа."},
        {"Standalone accepts only yes or no.", "standalone принимает только yes или no."},
};

// Qt's own reasons of a transfer that are more telling than its error code; the first match counts.
const Phrase kNetworkPhrases[] = {
        {"Decompression failed: The decompressed output exceeds the limits specified by "
         "QNetworkRequest::decompressedSafetyCheckThreshold()",
         "Распаковка сжатого ответа сервера отклонена: в распакованном виде он больше допустимого объема"},
        // Qt 6.4 drops the detail, for a refused expansion and for damaged data alike.
        {"Decompression failed: ",
         "Распаковка сжатого ответа сервера отклонена: ответ поврежден или в распакованном виде больше "
         "допустимого объема"},
        {"Decompression failed: %1", "Распаковка сжатого ответа сервера не удалась: ответ поврежден"},
        {"Unsupported content encoding: %1", "Ответ сервера сжат неизвестным способом: %1"},
};

const QString kGeneralFileError = QString::fromUtf8(GeneralFileError);
const QString kGeneralXmlError = QStringLiteral("Документ составлен неверно.");

// An English phrase with its %N parts as a pattern that captures them.
QRegularExpression patternOf(const char *english)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    QStringList pieces;
    // Escaping makes the dot in "Source file does not exist." match only a dot. Empty pieces must
    // stay: "Cannot open for output: %1" splits into its text and an empty piece, and joining the
    // two is what puts the capture group at the end.
    for (const QString &piece : QString::fromLatin1(english).split(placeholder))
        pieces << QRegularExpression::escape(piece);
    // The anchors demand the whole text. Without them "Too many open files" would also match "Too
    // many open files in system", which stands after it in the table.
    return QRegularExpression(QLatin1Char('^') + pieces.join(QStringLiteral("(.*)")) + QLatin1Char('$'));
}

bool hasCyrillic(const QString &text)
{
    for (QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

using PhraseTable = std::vector<std::pair<QRegularExpression, QString>>;

template<size_t N>
PhraseTable tableOf(const Phrase (&phrases)[N])
{
    PhraseTable t;
    for (const Phrase &p : phrases)
        t.emplace_back(patternOf(p.english), QString::fromUtf8(p.russian));
    return t;
}

PhraseTable filePhraseTable()
{
    PhraseTable t;
    for (const Phrase *p = FilePhrases; p != FilePhrases + FilePhraseCount; ++p)
        t.emplace_back(patternOf(p->english), QString::fromUtf8(p->russian));
    return t;
}

// The known phrase in Russian, its inserted parts translated in turn (a reason inside a reason);
// a part that is no phrase, such as a path, stays as it is.
std::optional<QString> translateIn(const PhraseTable &table, const QString &text)
{
    for (const auto &[pattern, russian] : table) {
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            continue;
        QString out = russian;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
            const QString part = m.captured(i);
            out = out.arg(translateIn(table, part).value_or(part));
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QString> translatePhrase(const QString &text)
{
    static const PhraseTable table = filePhraseTable();
    return translateIn(table, text);
}

// "байт" after 1, 21, 101 ...; "байта" after 2 to 4, 22 to 24 ...; "байт" after the rest.
QString bytesWord(qint64 n)
{
    // The last two digits are needed for the exception of 12 to 14: 22 ends in 2 and takes
    // "байта", while 112 also ends in 2 but has 12 as its last two digits and takes "байт".
    const qint64 lastTwo = n % 100;
    const qint64 last = n % 10;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return QStringLiteral("байта");
    return QStringLiteral("байт");
}

QString amountText(double amount, const QString &perSecond)
{
    static const char *const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    // To the nearest unit: 0,8 байт/с reads "1 байт/с", 1023,6 байт/с "1,0 КБ/с".
    if (std::round(amount) < 1024) {
        const qint64 whole = qint64(std::round(amount));
        return QString::number(whole) + QLatin1Char(' ') + bytesWord(whole) + perSecond;
    }
    double value = amount / 1024;
    int unit = 0;
    // 1023,96 КБ would show as "1024,0 КБ": such a value counts in the next unit already.
    while (unit + 1 < int(std::size(units)) && value >= 1023.95) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ')
            + QString::fromUtf8(units[unit]) + perSecond;
}

} // namespace

void logShownReason(const QString &original, const QString &shown)
{
    if (original == shown)
        return;
    std::fprintf(stderr, "doradozuduzo: %s (shown as \"%s\")\n", original.toLocal8Bit().constData(),
                 shown.toLocal8Bit().constData());
    std::fflush(stderr);
}

// An empty reason stays empty, so a caller can still tell that none was given. "Connection timed
// out" is not in the table and has no Cyrillic, so it becomes the general message.
QString fileErrorText(const QString &reason)
{
    if (reason.isEmpty())
        return reason;
    // A phrase first: a path inside it may well be Cyrillic.
    if (const std::optional<QString> known = translatePhrase(reason))
        return *known;
    return hasCyrillic(reason) ? reason : kGeneralFileError;
}

QString httpStatusText(int status, const QString &phrase)
{
    static const struct {
        int status;
        const char *russian;
    } known[] = {
            {400, "Сервер не понял запрос"},
            {401, "Сервер требует авторизации"},
            {403, "Доступ запрещён"},
            {404, "Не найдено на сервере"},
            {408, "Сервер не дождался запроса"},
            {429, "Слишком много запросов к серверу"},
            {500, "Внутренняя ошибка сервера"},
            {502, "Ошибка шлюза сервера"},
            {503, "Сервер временно недоступен"},
            {504, "Шлюз сервера не дождался ответа"},
    };
    for (const auto &k : known)
        if (k.status == status)
            return QStringLiteral("%1 (HTTP %2)").arg(QString::fromUtf8(k.russian)).arg(status);
    return QStringLiteral("HTTP %1 %2").arg(status).arg(phrase).trimmed();
}

QString httpStatusReason(int status, const QString &phrase)
{
    const QString shown = httpStatusText(status, phrase);
    logShownReason(QStringLiteral("HTTP %1 %2").arg(status).arg(phrase).trimmed(), shown);
    return shown;
}

QString transferReasonText(const QString &reason)
{
    static const PhraseTable table = tableOf(kNetworkPhrases);
    for (const auto &[pattern, russian] : table) {
        const QRegularExpressionMatch m = pattern.match(reason);
        if (!m.hasMatch())
            continue;
        // Only a name (an encoding's) is inserted; Qt's English detail of a failure is not shown.
        return russian.contains(QLatin1String("%1")) ? russian.arg(m.captured(1)) : russian;
    }
    return QString();
}

QString fileErrorReason(const QString &reason)
{
    const QString shown = fileErrorText(reason);
    logShownReason(reason, shown);
    return shown;
}

// A negative count is shown as "0 байт".
QString sizeText(qint64 bytes)
{
    return amountText(double(qMax<qint64>(bytes, 0)), QString());
}

// The suffix follows the unit directly: 1536 gives "1,5 КБ/с" and 2.7 gives "2 байта/с". A
// negative rate counts as zero.
QString rateText(double bytesPerSecond)
{
    return amountText(qMax(bytesPerSecond, 0.0), QStringLiteral("/с"));
}

QString xmlErrorText(const QString &reason)
{
    static const PhraseTable table = tableOf(kXmlPhrases);
    if (hasCyrillic(reason))
        return reason;
    return translateIn(table, reason).value_or(kGeneralXmlError);
}

QString xmlErrorReason(const QString &reason)
{
    const QString shown = xmlErrorText(reason);
    logShownReason(reason, shown);
    return shown;
}

} // namespace platform
