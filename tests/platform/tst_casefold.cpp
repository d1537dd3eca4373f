// The one rule of "equal apart from letter case": the case folding of the Unicode table, simple
// and common mappings, with ё as е as an option; and the lists' order, which follows it.
#include "platform/russian.h"
#include "text/casefold.h"
#include <QTest>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

std::u32string chars(const QString &s)
{
    const QList<uint> ucs4 = s.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::u32string folded(const QString &s, bool yoAsYe)
{
    std::u32string out;
    for (char32_t c : chars(s))
        out += platform::foldCase(c, yoAsYe);
    return out;
}

} // namespace

class TestCaseFold : public QObject {
    Q_OBJECT

private slots:
    void spellingsFoldAlike_data()
    {
        QTest::addColumn<QStringList>("spellings");
        QTest::addColumn<bool>("yoAsYe");
        QTest::addColumn<bool>("alike");
        const auto row = [](const char *name, const char *spellings, bool yoAsYe, bool alike) {
            QTest::newRow(name) << str(spellings).split(QLatin1Char(' ')) << yoAsYe << alike;
        };
        row("final sigma", "ς σ Σ", false, true);
        row("micro sign", "µ μ Μ", false, true);
        row("long s", "ſ s S", false, true);
        row("kelvin sign", "K k K", false, true);
        row("capital sharp s", "ẞ ß", false, true);
        row("ohm sign", "Ω ω Ω", false, true);
        row("titlecase digraph", "ǅ ǆ Ǆ", false, true);
        row("yo", "ё Ё", false, true);
        row("four bytes of UTF-8", "𐐨𐐩 𐐀𐐁 𐐨𐐁", false, true);
        row("Cyrillic and Latin", "а a", false, false);
        row("sharp s and ss", "ß ss", false, false);
        row("ligature and ff", "ﬀ ff", false, false);
        row("yo and ye", "ё е", false, false);
        row("yo as ye", "е ё Е Ё", true, true);
        row("yo as ye, words", "ЁЛКА ёлка Елка елка", true, true);
        row("yo as ye, not e", "ё e", true, false);
        row("yo as ye, sharp s", "ß ss", true, false);
    }

    // Folded alike exactly when the lists take the texts as equal in their first comparison;
    // the lists always take ё as е there, and tell the two apart afterwards.
    void spellingsFoldAlike()
    {
        QFETCH(QStringList, spellings);
        QFETCH(bool, yoAsYe);
        QFETCH(bool, alike);
        for (const QString &a : spellings) {
            for (const QString &b : spellings) {
                if (a == b)
                    continue;
                const QString what = a + QLatin1Char('/') + b;
                QVERIFY2((folded(a, yoAsYe) == folded(b, yoAsYe)) == alike, qPrintable(what));
                const bool listsAlike = folded(a, true) == folded(b, true);
                QVERIFY2(!listsAlike || platform::compareForLists(a, b) == -platform::compareForLists(b, a),
                         qPrintable(what));
                if (!yoAsYe && alike)
                    QVERIFY2(platform::compareForLists(a, b) == 0, qPrintable(what));
            }
        }
    }

    // The fast table of the first 2048 characters and the look-up above it give the same.
    void tableAgreesWithLookUp()
    {
        for (const bool yo : {false, true}) {
            const char32_t *table = platform::foldCaseTable(yo);
            for (char32_t c = 0; c < platform::FoldCaseTableSize; ++c)
                QCOMPARE(uint(table[c]), uint(platform::foldCase(c, yo)));
        }
        QCOMPARE(uint(platform::foldCase(0x110000 + 0xC0)), uint(0x110000 + 0xC0));
        QCOMPARE(uint(platform::foldCase(0x10400)), uint(0x10428)); // Deseret, four bytes of UTF-8
        QCOMPARE(uint(platform::upperCase(U'ё')), uint(U'Ё'));
    }
};

QTEST_GUILESS_MAIN(TestCaseFold)
#include "tst_casefold.moc"
