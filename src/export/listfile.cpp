/*
 * Turns lines into the bytes of a list file and back, filling *lines only after both the
 * control-byte check and the decoding have passed, so a failure leaves it empty.
 */
#include "export/listfile.h"
#include <QStringDecoder>
#include <QStringEncoder>

namespace modTools {

namespace {
const QLatin1String LineEnd("\r\n");
}

QByteArray EncodeListLines(const QStringList &lines)
{
    QStringEncoder encoder(QStringConverter::System);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += encoder.encode(line + LineEnd);
    return bytes;
}

bool DecodeListLines(const QByteArray &bytes, QStringList *lines, QString *error)
{
    lines->clear();
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
            *error = QStringLiteral("не текстовый файл (байт 0x%1 в позиции %2)")
                             .arg(c, 2, 16, QLatin1Char('0'))
                             .arg(i);
            return false;
        }
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("не текстовый файл (неверная кодировка)");
        return false;
    }
    // "a", CR LF, "b", CR LF splits into "a" with CR, "b" with CR and an empty piece, which is
    // dropped below.
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (QString line : raw) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            *lines << line;
    }
    return true;
}

} // namespace modTools
