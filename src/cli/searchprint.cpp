#include "cli/searchprint.h"
#include "cli/jsonline.h"
#include "cli/optiontable.h"
#include "searchstore/storedata.h"
#include "text/utf8.h"
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace cli {

using modTools::StoreView;

std::string shownText(const unsigned char *p, size_t n)
{
    const unsigned char *end = p + n;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    std::string out;
    out.reserve(size_t(end - p));
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = modTools::DecodeUtf8(p, end);
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) {
            out += "\xEF\xBF\xBD"; // one for the first byte; what follows it is read again
            p = at + 1;
        } else {
            out.append(reinterpret_cast<const char *>(at), size_t(p - at));
        }
    }
    return out;
}

std::string shownFraction(double d)
{
    // The shortest digits that read back as d, in the fixed or the exponent form, whichever is
    // shorter (the fixed one when both are as long), the exponent with two digits at least.
    if (d == 0)
        return "0"; // -0 too
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    if (error != std::errc())
        return std::string();
    const std::string sci(buffer, end);
    const size_t mark = sci.find('e');
    if (mark == std::string::npos)
        return sci; // inf
    const bool negative = sci[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < mark; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exponent = std::stoi(sci.substr(mark + 1));
    std::string e = sci.substr(0, mark + 2);
    const std::string power = std::to_string(std::abs(exponent));
    e += (power.size() < 2 ? "0" : "") + power;
    std::string f = negative ? "-" : "";
    if (exponent >= 0) {
        const size_t whole = size_t(exponent) + 1;
        f += digits.size() <= whole ? digits + std::string(whole - digits.size(), '0')
                                    : digits.substr(0, whole) + '.' + digits.substr(whole);
    } else {
        f += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return e.size() < f.size() ? e : f;
}

namespace {

// The number of a book the engine shows ("", "07", "12", a text): the number JSON writes, or
// the text itself when it is no number.
void jsonNumber(const EngineValue &shown, JsonBook &book, std::string &text)
{
    const std::string s = shown.shown.value_or(std::string());
    const std::string digits = s.size() > 1 && s[0] == '0' ? s.substr(1) : s;
    book.number = 0;
    if (digits.empty())
        return;
    int64_t n = 0;
    const char *first = digits.data();
    const char *last = first + digits.size();
    if (*first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, n);
    if (error == std::errc() && end == last && first != last) {
        book.number = n;
    } else {
        text = s;
        book.numberText = &text;
    }
}

} // namespace

namespace {

// The books at these places of the view, or (without a view) the engine's books in order.
bool printBooks(std::FILE *out, const StoreView *storeView, const std::vector<size_t> &rows,
                const std::vector<EngineBook> &engine, const std::vector<int32_t> &onDisk, bool json)
{
    static const StoreView none;
    const StoreView &view = storeView ? *storeView : none;
    const size_t count = storeView ? rows.size() : engine.size();
    // Written a piece at a time, so that a reader at the other end of a pipe starts at once.
    constexpr size_t Piece = 16 * 1024;
    std::string text;
    text.reserve(Piece + 4096);
    std::string texts[StoreView::FieldCount];
    std::string numberText, sizeText;
    size_t nextFromEngine = 0;
    bool written = true;
    modTools::PassedPages passed(view); // rows from all over a mapped copy
    for (size_t k = 0; k < count; ++k) {
        const size_t i = storeView ? rows[k] : 0;
        const EngineBook *own = nullptr;
        if (!storeView) {
            own = &engine[k];
        } else {
            passed.passing(i);
            if ((view.nulls[i] & StoreView::FromEngine) && nextFromEngine < engine.size())
                own = &engine[nextFromEngine++];
        }
        const int32_t id = own ? own->id : view.ids[i];
        const bool stored = std::binary_search(onDisk.begin(), onDisk.end(), id);
        if (json) {
            JsonBook book;
            book.id = id;
            for (int f = 0; f < StoreView::FieldCount; ++f) {
                const bool null = own ? !own->texts[f].shown : (view.nulls[i] & (1u << f)) != 0;
                if (null)
                    continue;
                texts[f].clear();
                if (own)
                    texts[f] = *own->texts[f].shown;
                else
                    view.appendShown(f, i, texts[f]);
                book.texts[f] = &texts[f];
            }
            if (own) {
                jsonNumber(own->number, book, numberText);
                book.size = own->size.value;
                if (!own->size.integer) {
                    sizeText = own->size.shown.value_or(std::string());
                    book.sizeText = &sizeText;
                }
            } else {
                book.number = view.pz[2 * i];
                book.size = view.pz[2 * i + 1];
            }
            book.onDisk = stored;
            appendJsonLine(text, book);
        } else {
            text += std::to_string(id);
            for (int f = 0; f < StoreView::FieldCount; ++f) {
                text += '\t';
                const size_t from = text.size();
                if (own)
                    text += own->texts[f].shown.value_or(std::string());
                else if (!(view.nulls[i] & (1u << f)))
                    view.appendShown(f, i, text);
                replaceControls(text, from, false);
            }
            text += '\t';
            if (own) {
                size_t from = text.size();
                text += own->number.shown.value_or(std::string());
                replaceControls(text, from, false);
                text += stored ? "\t1\t" : "\t0\t";
                from = text.size();
                text += own->size.shown.value_or(std::string());
                replaceControls(text, from, false);
            } else {
                text += modTools::ShownNumber(view.pz[2 * i]);
                text += stored ? "\t1\t" : "\t0\t";
                text += std::to_string(view.pz[2 * i + 1]);
            }
            text += '\n';
        }
        if (text.size() >= Piece) {
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && written;
            text.clear();
        }
    }
    written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && written;
    return written;
}

} // namespace

bool printRows(std::FILE *out, const StoreView &view, const std::vector<size_t> &rows,
               const std::vector<EngineBook> &engine, const std::vector<int32_t> &onDisk, bool json)
{
    return printBooks(out, &view, rows, engine, onDisk, json);
}

bool printEngineRows(std::FILE *out, const std::vector<EngineBook> &books, const std::vector<int32_t> &onDisk,
                     bool json)
{
    return printBooks(out, nullptr, {}, books, onDisk, json);
}

} // namespace cli
