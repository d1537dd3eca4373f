#include "cli/optiontable.h"
#include "session/version.h"
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cli {

namespace {

const OptionInfo HomeOption{"home", "URL", "Адрес сервера библиотеки (вместо настройки Misc/HomeAddress)."};
const OptionInfo SharedOptions[] = {
        {"data", "DIR", "Папка каталога tolvar.mdb и книг BOOKS."},
        {"catalog", "FILE", "Файл каталога."},
        {"books", "DIR", "Папка файлов книг."},
        {"help", nullptr, "Эта справка.", 'h'},
        {"version", nullptr, "Версия программы."},
};

// A command's own options, then --home for those that talk to the book server, then the rest.
std::vector<OptionInfo> allOptions(const CommandInfo &command)
{
    std::vector<OptionInfo> options = command.own;
    if (command.server)
        options.push_back(HomeOption);
    options.insert(options.end(), std::begin(SharedOptions), std::end(SharedOptions));
    return options;
}

// Characters, not bytes: the help's columns are counted in what the terminal shows.
size_t width(const std::string &utf8)
{
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The UTF-8 characters of a text, each as its bytes.
std::vector<std::string> characters(const std::string &utf8)
{
    std::vector<std::string> out;
    for (const char c : utf8) {
        if (out.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            out.emplace_back();
        out.back() += c;
    }
    return out;
}

bool isSpace(const std::string &ch)
{
    return ch == " " || ch == "\t" || ch == "\n";
}

// One option's lines of the help: its names in a column of nameWidth characters, the
// description beside them, broken at spaces before the 80th column.
std::string optionLines(const std::string &names, size_t nameWidth, const std::string &description)
{
    const std::string indent(2 + nameWidth + 1, ' ');
    std::string text = "  " + names + std::string(nameWidth - width(names), ' ') + ' ';
    const std::vector<std::string> chars = characters(description);
    const long len = long(chars.size());
    const long max = 79 - long(indent.size());
    long lineStart = 0;
    long lastBreakable = -1;
    long x = 0;
    const auto piece = [&](long from, long count) {
        std::string s;
        for (long k = from; k < from + count && k < len; ++k)
            s += chars[size_t(k)];
        return s;
    };
    for (long i = 0; i < len; ++i) {
        ++x;
        if (isSpace(chars[size_t(i)]))
            lastBreakable = i;
        long breakAt = -1;
        long nextLineStart = -1;
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextLineStart = lastBreakable + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == len - 1) {
            breakAt = i + 1;
            nextLineStart = breakAt;
        } else if (chars[size_t(i)] == "\n") {
            breakAt = i;
            nextLineStart = i + 1;
        }
        if (breakAt != -1) {
            if (lineStart > 0)
                text += indent;
            text += piece(lineStart, breakAt - lineStart) + '\n';
            x = 0;
            lastBreakable = -1;
            lineStart = nextLineStart;
            if (lineStart < len && isSpace(chars[size_t(lineStart)]))
                ++lineStart; // no line starts with a space
            i = lineStart;
        }
    }
    return text;
}

} // namespace

const std::vector<CommandInfo> &commandTable()
{
    static const std::vector<CommandInfo> table = {
            {"search",
             "search [--author P] [--title P] [--series P] [--since DD.MM.YYYY] [--yo-as-ye] [--json] "
             "[--data DIR] [--catalog FILE] [--books DIR]",
             false,
             {{"author", "P", "Шаблон автора (* - любые символы)."},
              {"title", "P", "Шаблон названия."},
              {"series", "P", "Шаблон серии."},
              {"since", "DATE", "Только записи новее этого дня (ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)."},
              {"yo-as-ye", nullptr,
               "Считать «ё» и «е» одной буквой, в шаблонах и в каталоге (как настройка окна "
               "Misc/SearchYoAsYe)."},
              {"json", nullptr,
               "JSON Lines вместо строк через табуляцию: по объекту на книгу, {\"id\", \"author\", "
               "\"title\", \"series\", \"number\", \"on_disk\", \"size\"}, тексты как в каталоге, null для "
               "отсутствующего текста и для номера 0."}}},
            {"get", "get ID [--home URL] [--data DIR] [--catalog FILE] [--books DIR]", true, {}},
            {"sync", "sync [--home URL] [--data DIR] [--catalog FILE] [--books DIR]", true, {}},
            {"serve",
             "serve [--port N] [--bind ADDR] [--home URL] [--data DIR] [--catalog FILE] [--books DIR] "
             "[--set-password | --clear-password]",
             true,
             {{"port", "N", "Порт сервера (вместо настройки Misc/OpdsPort, 8643)."},
              {"bind", "ADDR",
               "Адрес сервера (вместо настройки Misc/OpdsAddress, 127.0.0.1); 0.0.0.0 - все сети этого "
               "компьютера."},
              {"set-password", nullptr,
               "Прочитать пароль из первой строки stdin, сохранить его хеш (Misc/OpdsPasswordHash) и "
               "закончить. Пароль спрашивается, когда адрес сервера - не 127.0.0.1."},
              {"clear-password", nullptr, "Забыть пароль и закончить."}}},
    };
    return table;
}

const CommandInfo *findCommand(const std::string &name)
{
    for (const CommandInfo &c : commandTable())
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string versionLine()
{
    return "doradozuduzo-cli " + std::to_string(version::Major) + '.' + std::to_string(version::Minor) + '.'
            + std::to_string(version::Build);
}

std::string exitStatusText()
{
    return "Коды завершения: 0 - работа окончена, 1 - ошибка (причина - в stderr), 2 - неверная командная "
           "строка.\n";
}

std::string programUsage()
{
    std::string text = "Использование:\n";
    for (const CommandInfo &c : commandTable())
        text += std::string("  doradozuduzo-cli ") + c.usage + '\n';
    return text + "  doradozuduzo-cli COMMAND --help | --version\n\n" + exitStatusText();
}

std::string commandHelp(const CommandInfo &command)
{
    const std::vector<OptionInfo> options = allOptions(command);
    std::vector<std::string> names;
    size_t nameWidth = 0;
    for (const OptionInfo &o : options) {
        std::string n =
                o.shortName ? std::string("-") + o.shortName + ", --" + o.name : std::string("--") + o.name;
        if (o.valueName)
            n += std::string(" <") + o.valueName + '>';
        nameWidth = std::max(nameWidth, width(n));
        names.push_back(n);
    }
    ++nameWidth;
    std::string lines;
    for (size_t i = 0; i < options.size(); ++i)
        lines += optionLines(names[i], nameWidth, options[i].description);
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    return std::string("Использование: doradozuduzo-cli ") + command.usage + "\n\nПараметры:\n" + lines
            + "\n\n" + exitStatusText();
}

bool ParsedLine::isSet(const char *name) const
{
    for (const auto &found : m_found)
        if (found.first == name)
            return true;
    return false;
}

std::string ParsedLine::value(const char *name) const
{
    for (auto it = m_found.rbegin(); it != m_found.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::string();
}

// The reading rules: what the parser of the toolkit the rest of the program uses does with a
// command line, so that a script sees one behaviour from every command.
struct LineReader {
    const std::vector<OptionInfo> options;
    const std::vector<std::string> &args;
    ParsedLine &line;
    std::string errorText;
    std::vector<std::string> unknown;

    const OptionInfo *find(const std::string &name) const
    {
        for (const OptionInfo &o : options)
            if (name == o.name || (o.shortName && name.size() == 1 && name[0] == o.shortName))
                return &o;
        return nullptr;
    }

    bool found(const std::string &name)
    {
        if (find(name))
            return true;
        unknown.push_back(name);
        return false;
    }

    // The value of a known option, after "=" in arg or in the next argument.
    bool takeValue(const std::string &name, const std::string &arg, size_t &i)
    {
        const OptionInfo *o = find(name);
        if (!o)
            return true;
        const size_t assign = arg.find('=');
        if (o->valueName) {
            if (assign == std::string::npos) {
                if (++i == args.size()) {
                    errorText = "Отсутствует значение после «" + arg + "».";
                    return false;
                }
                line.m_found.emplace_back(o->name, args[i]);
            } else {
                line.m_found.emplace_back(o->name, arg.substr(assign + 1));
            }
        } else {
            if (assign != std::string::npos) {
                errorText = "Неожиданное значение после «" + arg.substr(0, assign) + "».";
                return false;
            }
            line.m_found.emplace_back(o->name, std::string());
        }
        return true;
    }

    // "-abc": one option a character; one with a value takes the rest of the argument, or the next.
    bool shortOptions(const std::string &arg, size_t &i)
    {
        bool ok = true;
        const std::vector<std::string> chars = characters(arg);
        std::string name;
        for (size_t pos = 1; pos < chars.size(); ++pos) {
            name = chars[pos];
            if (!found(name)) {
                ok = false;
                continue;
            }
            const OptionInfo *o = find(name);
            if (o->valueName) {
                if (pos + 1 < chars.size()) {
                    if (chars[pos + 1] == "=")
                        ++pos;
                    std::string rest;
                    for (size_t k = pos + 1; k < chars.size(); ++k)
                        rest += chars[k];
                    line.m_found.emplace_back(o->name, rest);
                    return ok;
                }
                break;
            }
            if (pos + 1 < chars.size() && chars[pos + 1] == "=")
                break;
            if (pos + 1 < chars.size())
                line.m_found.emplace_back(o->name, std::string());
        }
        return takeValue(name, arg, i) && ok;
    }

    bool read()
    {
        bool ok = true;
        bool positionalOnly = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &arg = args[i];
            if (positionalOnly) {
                line.m_positional.push_back(arg);
            } else if (arg.compare(0, 2, "--") == 0) {
                if (arg.size() > 2) {
                    const std::string name = arg.substr(
                            2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
                    ok = (found(name) && takeValue(name, arg, i)) && ok;
                } else {
                    positionalOnly = true;
                }
            } else if (arg.size() > 1 && arg[0] == '-') {
                ok = shortOptions(arg, i) && ok;
            } else {
                line.m_positional.push_back(arg);
            }
            if (i >= args.size())
                break;
        }
        return ok;
    }

    std::string error() const
    {
        if (!errorText.empty())
            return errorText;
        if (unknown.size() == 1)
            return "Неизвестный параметр «" + unknown[0] + "».";
        std::string text = "Неизвестные параметры: ";
        for (size_t k = 0; k < unknown.size(); ++k)
            text += (k ? ", " : "") + unknown[k];
        return text + '.';
    }
};

LineEnd readCommandLine(const CommandInfo &command, const std::vector<std::string> &args, ParsedLine &line,
                        std::string &text)
{
    line = ParsedLine();
    LineReader reader{allOptions(command), args, line, {}, {}};
    if (!reader.read()) {
        text = reader.error();
        return LineEnd::Invalid;
    }
    if (line.isSet("help")) {
        text = commandHelp(command);
        return LineEnd::Answer;
    }
    if (line.isSet("version")) {
        text = versionLine() + '\n';
        return LineEnd::Answer;
    }
    return LineEnd::Run;
}

void replaceControls(std::string &out, size_t from, bool keepLineBreaks)
{
    // The bytes that may begin a control character: below 0x20, 0x7F, and 0xC2 (U+0080-U+009F).
    // Found through a table and sixteen bytes at a time: this runs over every cell of up to
    // 4096 rows.
    static const struct Suspect {
        bool byte[256] = {};
        Suspect()
        {
            for (int b = 0; b < 0x20; ++b)
                byte[b] = true;
            byte[0x7F] = byte[0xC2] = true;
        }
    } suspect;
    const auto *s = reinterpret_cast<const unsigned char *>(out.data());
    const size_t n = out.size();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c2 = _mm_set1_epi8(char(0xC2));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
        if (_mm_movemask_epi8(hit))
            break;
    }
#endif
    while (i < n && !suspect.byte[s[i]])
        ++i;
    if (i == n)
        return; // nearly every text
    size_t to = i;
    while (i < n) {
        const unsigned char b = s[i];
        const bool c1 = b == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F;
        if (c1 || ((b < 0x20 || b == 0x7F) && !(keepLineBreaks && b == '\n'))) {
            out[to++] = '_';
            i += c1 ? 2 : 1;
        } else {
            out[to++] = char(b);
            ++i;
        }
    }
    out.resize(to);
}

std::string printable(const std::string &utf8)
{
    std::string out = utf8;
    replaceControls(out, 0, true);
    return out;
}

void noteLine(const std::string &utf8)
{
    std::fprintf(stderr, "%s\n", printable(utf8).c_str());
    std::fflush(stderr);
}

} // namespace cli
