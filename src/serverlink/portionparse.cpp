#include "serverlink/portionparse.h"
#include "serverlink/synclimits.h"
#include <QXmlStreamReader>

namespace modTools {

namespace {

// "P", "D", "Z": empty gives 0.
bool numberField(QStringView text, qint32 *out)
{
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    const std::optional<qint32> value = ParseDecimal32(text);
    if (!value)
        return false;
    *out = *value;
    return true;
}

std::optional<QString> textField(QStringView text, int fieldChars, int *cut)
{
    QString value = text.toString();
    if (CutToChars(value, fieldChars))
        ++*cut;
    return value;
}

// The record of one "B" element's attributes, or nullopt when it must be skipped.
std::optional<PortionRecord> readRecord(const QXmlStreamAttributes &attributes, int fieldChars, int *cut)
{
    PortionRecord r;
    bool hasN = false;
    bool ok = true;
    int cutHere = 0;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringView name = attribute.qualifiedName();
        if (name.size() != 1)
            continue;
        const QStringView value = attribute.value();
        switch (name.at(0).unicode()) {
        case 'N': {
            const std::optional<qint32> id = ParseDecimal32(value);
            hasN = bool(id);
            ok = ok && hasN;
            r.n = id.value_or(0);
            break;
        }
        case 'A': r.a = textField(value, fieldChars, &cutHere); break;
        case 'T': r.t = textField(value, fieldChars, &cutHere); break;
        case 'S': r.s = textField(value, fieldChars, &cutHere); break;
        case 'P': ok = ok && numberField(value, &r.p); break;
        case 'D': ok = ok && numberField(value, &r.d); break;
        case 'Z': ok = ok && numberField(value, &r.z); break;
        default: break;
        }
    }
    if (!ok || !hasN)
        return std::nullopt;
    *cut += cutHere;
    return r;
}

QString positionReason(const QXmlStreamReader &reader, const QString &what)
{
    return QStringLiteral("%1 (строка %2, позиция %3)").arg(what).arg(reader.lineNumber()).arg(reader.columnNumber());
}

} // namespace

bool ParsePortion(const QByteArray &body, int fieldChars, ParsedPortion *out, QString *reason)
{
    *out = ParsedPortion();
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            *reason = QStringLiteral("Документ содержит объявление DTD (строка %1): такие документы не принимаются")
                              .arg(reader.lineNumber());
            return false;
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                out->next = reader.attributes().value(QLatin1String("NEXT")).toString();
            } else if (depth == 2 && reader.name() == QLatin1String("B")) {
                std::optional<PortionRecord> r = readRecord(reader.attributes(), fieldChars, &out->cut);
                if (r)
                    out->records.push_back(std::move(*r));
                else
                    ++out->skipped;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        *reason = positionReason(reader, reader.errorString());
        *out = ParsedPortion();
        return false;
    }
    return true;
}

} // namespace modTools
