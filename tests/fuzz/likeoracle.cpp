#include "likeoracle.h"
#include <QChar>

namespace fuzz {

std::vector<char32_t> decodeUtf8(const QByteArray &bytes)
{
    std::vector<char32_t> out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        int len = 0;
        // The smallest character that needs this length. It rejects overlong forms: C0 80 decodes
        // to 0, below 0x80.
        char32_t min = 0;
        if (b < 0x80)
            len = 1;
        else if (b >= 0xC0 && b <= 0xDF)
            len = 2, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF7)
            len = 4, min = 0x10000;
        bool ok = len > 0 && i + len <= n;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && c >= min && c <= 0x10FFFF;
        if (ok) {
            out.push_back(c);
            i += len;
        } else {
            // Beyond the last Unicode character, so no decoded one equals it: FF becomes 0x1100FF.
            // Only this byte is passed, and the next is read afresh.
            out.push_back(0x110000 + b);
            ++i;
        }
    }
    return out;
}

namespace {

char32_t fold(char32_t c, bool yoAsYe)
{
    const char32_t f = c < 0x110000 ? char32_t(QChar::toCaseFolded(c)) : c;
    return yoAsYe && f == U'ё' ? U'е' : f;
}

struct Item {
    enum Kind { Run, One, Literal } kind;
    char32_t c;
};

} // namespace

bool likeMatches(const QByteArray &pattern, const QByteArray &value, std::optional<char32_t> escape,
                 bool yoAsYe)
{
    std::vector<Item> items;
    const std::vector<char32_t> pc = decodeUtf8(pattern);
    for (size_t i = 0; i < pc.size(); ++i) {
        if (escape && pc[i] == *escape) {
            if (++i == pc.size())
                return false;
            items.push_back({Item::Literal, fold(pc[i], yoAsYe)});
        } else if (pc[i] == '%') {
            items.push_back({Item::Run, 0});
        } else if (pc[i] == '_') {
            items.push_back({Item::One, 0});
        } else {
            items.push_back({Item::Literal, fold(pc[i], yoAsYe)});
        }
    }
    std::vector<char32_t> v = decodeUtf8(value);
    for (char32_t &c : v)
        c = fold(c, yoAsYe);
    // reach[j]: the items so far can consume exactly the first j characters.
    std::vector<char> reach(v.size() + 1, 0);
    reach[0] = 1;
    for (const Item &item : items) {
        std::vector<char> next(v.size() + 1, 0);
        for (size_t j = 0; j <= v.size(); ++j) {
            if (item.kind == Item::Run)
                next[j] = reach[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && reach[j - 1])
                next[j] = item.kind == Item::One || item.c == v[j - 1];
        }
        reach.swap(next);
    }
    return reach[v.size()];
}

} // namespace fuzz
