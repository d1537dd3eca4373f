#include "platform/text.h"
#include <QTest>

// The one decimal parser behind the portions' numbers, the names of book files and the
// configuration's build numbers.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void parseDecimal32_data();
    void parseDecimal32();
};

namespace {

std::optional<qint32> viaBytes(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return platform::parseDecimal32(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace

void TestText::parseDecimal32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << true << 42;
    QTest::newRow("signs") << "-7" << true << -7;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("one past the largest") << "2147483648" << false << 0;
    QTest::newRow("one past the smallest") << "-2147483649" << false << 0;
    // 2^32 + 5 and a run of digits longer than any 64-bit number: no wrap-around.
    QTest::newRow("wraps in 32 bits") << "4294967301" << false << 0;
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("space around") << " 1" << false << 0;
    QTest::newRow("space after") << "1 " << false << 0;
    QTest::newRow("grouping") << "1,000" << false << 0;
    QTest::newRow("hexadecimal") << "0x1B" << false << 0;
    QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa2\xd9\xa6") << false << 0; // Arabic-Indic 26
    QTest::newRow("full-width digits") << QString::fromUtf8("\xef\xbc\x92\xef\xbc\x96") << false << 0;
}

void TestText::parseDecimal32()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<qint32> expected = valid ? std::optional<qint32>(value) : std::nullopt;
    QCOMPARE(platform::parseDecimal32(QStringView(text)), expected);
    // The bytes of a name give the same answer as its text.
    QCOMPARE(viaBytes(text), expected);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
