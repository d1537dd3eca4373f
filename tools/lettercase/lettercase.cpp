// lettercase OUT: writes the simple lower- and upper-case mapping of every code point that has
// one, as Qt's character tables give them, into a C++ include. The catalog's like, the search
// store and the command line's quick search fold letters with these tables; taking them from
// the Qt the program is built with keeps every part of it on one set of rules.
#include <QChar>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

void writePairs(QTextStream &out, const char *name, char32_t (*map)(char32_t))
{
    out << "static const char32_t " << name << "[][2] = {\n";
    int column = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        const char32_t m = map(c);
        if (m == c)
            continue;
        out << QStringLiteral("{0x%1, 0x%2},").arg(uint(c), 0, 16).arg(uint(m), 0, 16);
        out << (++column % 6 == 0 ? "\n" : " ");
    }
    out << "\n};\n";
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lettercase OUT\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "lettercase: cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream out(&file);
    out << "// Made by tools/lettercase from Qt " QT_VERSION_STR "'s character tables; not to be edited.\n";
    writePairs(out, "LowerPairs", [](char32_t c) { return char32_t(QChar::toLower(c)); });
    writePairs(out, "UpperPairs", [](char32_t c) { return char32_t(QChar::toUpper(c)); });
    out.flush();
    return file.error() == QFile::NoError ? 0 : 1;
}
