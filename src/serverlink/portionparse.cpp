#include "serverlink/portionparse.h"
#include "platform/text.h"
#include "platform/usertext.h"
#include <QBuffer>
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
    // On a bad number *out keeps its old value; the caller then drops the whole record.
    const std::optional<qint32> value = platform::parseDecimal32(text);
    if (!value)
        return false;
    *out = *value;
    return true;
}

// The record of one "B" element's attributes; false when it must be skipped.
bool readRecord(const QXmlStreamAttributes &attributes, int fieldChars, PortionRecords *records)
{
    PortionRecords::Record r;
    bool hasN = false;
    bool ok = true;
    // Views into the attributes, good only during this call; addText keeps what must outlive it.
    QStringView a, t, s;
    bool hasA = false, hasT = false, hasS = false;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringView name = attribute.qualifiedName();
        // Names are single capital letters; anything else is ignored and does not spoil the
        // record.
        if (name.size() != 1)
            continue;
        const QStringView value = attribute.value();
        switch (name.at(0).unicode()) {
        case 'N': {
            const std::optional<qint32> id = platform::parseDecimal32(value);
            // Unlike P, D and Z, which stay 0 when missing, N has no default.
            hasN = bool(id);
            ok = ok && hasN;
            r.n = id.value_or(0);
            break;
        }
        case 'A':
            a = value;
            hasA = true;
            break;
        case 'T':
            t = value;
            hasT = true;
            break;
        case 'S':
            s = value;
            hasS = true;
            break;
        case 'P':
            ok = ok && numberField(value, &r.p);
            break;
        case 'D':
            ok = ok && numberField(value, &r.d);
            break;
        case 'Z':
            ok = ok && numberField(value, &r.z);
            break;
        default:
            break;
        }
    }
    // Without any N, ok is still true, so hasN is tested as well.
    if (!ok || !hasN)
        return false;
    // Texts go into the buffer only for records that are kept.
    if (hasA)
        r.a = records->addText(a, fieldChars);
    // A missing attribute leaves length -1, which text() gives back as nullopt.
    if (hasT)
        r.t = records->addText(t, fieldChars);
    if (hasS)
        r.s = records->addText(s, fieldChars);
    records->add(r);
    return true;
}

QString positionReason(const QXmlStreamReader &reader, const QString &what)
{
    return QStringLiteral("%1 (строка %2, позиция %3)")
            .arg(what)
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
}

} // namespace

QString PortionNextAhead(const QByteArray &body)
{
    QBuffer device;
    device.setData(body);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            return reader.attributes().value(QLatin1String("NEXT")).toString();
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Invalid:
            return QString();
        default:
            break;
        }
    }
    return QString();
}

bool ParsePortion(const QByteArray &body, int fieldChars, ParsedPortion *out, QString *reason)
{
    *out = ParsedPortion();
    // Read through a device the reader decodes a few kilobytes at a time; handed the whole
    // array it would decode all of it at once, a second copy twice the body's size.
    QBuffer device;
    device.setData(body);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            *reason = QStringLiteral(
                              "Документ содержит объявление DTD (строка %1): такие документы не принимаются")
                              .arg(reader.lineNumber());
            return false;
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                out->next = reader.attributes().value(QLatin1String("NEXT")).toString();
            } else if (depth == 2 && reader.name() == QLatin1String("B")) {
                if (!readRecord(reader.attributes(), fieldChars, &out->records))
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
        *reason = positionReason(reader, platform::xmlErrorReason(reader.errorString()));
        *out = ParsedPortion();
        return false;
    }
    return true;
}

} // namespace modTools
