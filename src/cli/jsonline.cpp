#include "cli/jsonline.h"

namespace cli {

void appendJsonString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void appendJsonLine(std::string &out, const JsonBook &book)
{
    static const char *const names[] = {"\"author\":", "\"title\":", "\"series\":"};
    out += "{\"id\":";
    out += std::to_string(book.id);
    for (int f = 0; f < 3; ++f) {
        out += ',';
        out += names[f];
        if (book.texts[f])
            appendJsonString(out, *book.texts[f]);
        else
            out += "null";
    }
    out += ",\"number\":";
    if (book.numberText)
        appendJsonString(out, *book.numberText);
    else
        out += book.number != 0 ? std::to_string(book.number) : std::string("null");
    out += book.onDisk ? ",\"on_disk\":true" : ",\"on_disk\":false";
    out += ",\"size\":";
    if (book.sizeText)
        appendJsonString(out, *book.sizeText);
    else
        out += std::to_string(book.size);
    out += "}\n";
}

const char *moreBooksNote()
{
    return "Найдено больше 4096 книг, показаны первые 4096\n";
}

} // namespace cli
