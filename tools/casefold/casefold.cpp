// casefold OUT: writes the simple and common case folding of every code point that has one
// (the C and S mappings of the Unicode case-folding table, as Qt's character tables give
// them), and the simple upper case, into a C++ include. The catalog's like, the search store,
// the command line's search and the lists' order compare letters through these tables;
// taking them from the Qt the program is built with keeps every part of it on one rule.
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
        std::fprintf(stderr, "usage: casefold OUT\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "casefold: cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream out(&file);
    out << "// Made by tools/casefold from Qt " QT_VERSION_STR "'s character tables; not to be edited.\n";
    // QChar::toCaseFolded leaves out the full mappings that change a text's length (ß to "ss").
    writePairs(out, "FoldPairs", [](char32_t c) { return char32_t(QChar::toCaseFolded(c)); });
    writePairs(out, "UpperPairs", [](char32_t c) { return char32_t(QChar::toUpper(c)); });
    out.flush();
    return file.error() == QFile::NoError ? 0 : 1;
}
