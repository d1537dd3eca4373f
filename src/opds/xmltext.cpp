#include "opds/xmltext.h"

namespace opds {

void appendXmlText(QByteArray &out, QStringView text)
{
    out.reserve(out.size() + text.size() * 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case u'&':
                out += "&amp;";
                continue;
            case u'<':
                out += "&lt;";
                continue;
            case u'>':
                out += "&gt;";
                continue;
            case u'"':
                out += "&quot;";
                continue;
            case u'\'':
                out += "&apos;";
                continue;
            default:
                break;
            }
            if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                continue;
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 == n || !QChar::isLowSurrogate(text[i + 1].unicode()))
                continue;
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            continue;
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

QByteArray xmlText(QStringView text)
{
    QByteArray out;
    appendXmlText(out, text);
    return out;
}

} // namespace opds
