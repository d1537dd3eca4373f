#include "opds/epubbook.h"
#include "opds/textcharset.h"
#include "programrun.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// epubcheck's report of the file: empty when it found no error and no warning.
QString epubcheckFaults(const QString &path)
{
    const ProgramRun run = runProgram(QStringLiteral("java"),
                                      {QStringLiteral("-jar"), QStringLiteral(DZ_EPUBCHECK_JAR), path});
    if (run.exitCode == 0 && !run.outText().contains(QLatin1String("WARNING"))
        && !run.errText().contains(QLatin1String("WARNING")))
        return QString();
    return run.outText() + run.errText();
}

// What bsdtar lists and extracts of a zip.
QByteArray member(const QString &archive, const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive, name});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

} // namespace

// The EPUB made from a book's text, and the text's character set.
class TestEpubBook : public QObject {
    Q_OBJECT

private slots:
    void epub_passesEpubcheck_data();
    void epub_passesEpubcheck();
    void epub_holdsEveryLineAsParagraph();
    void charset_detected_data();
    void charset_detected();
    void charset_tablesAgreeWithTheSystemsConverter_data();
    void charset_tablesAgreeWithTheSystemsConverter();
};

void TestEpubBook::epub_passesEpubcheck_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("short") << str("Пушкин Александр") << str("Евгений Онегин")
                           << str("Мой дядя самых честных правил,\r\nКогда не в шутку занемог\r\n");
    // Every special character of XML, controls XML cannot carry, a lone surrogate.
    QTest::newRow("specials") << str("Smith & <Sons> \"A\" 'B'") << str("Title\x01\x0B with ]]> &amp;")
                              << str("a < b & c > d\r\n\x0C\x1F form feed\r\n") + QChar(0xD800)
                    + str(" end\r\n");
    QTest::newRow("no author, no title") << QString() << QString() << str("Строка\n");
    QTest::newRow("empty text") << str("Автор") << str("Пусто") << QString();
    // Over a megabyte: several parts.
    QString large;
    for (int i = 0; i < 20000; ++i)
        large += str("Строка номер ") + QString::number(i)
                + str(" длинного текста книги, чтобы было много.\r\n");
    QTest::newRow("1 MB in parts") << str("Толстой Лев") << str("Война и мир") << large;
}

void TestEpubBook::epub_passesEpubcheck()
{
    QFETCH(QString, author);
    QFETCH(QString, title);
    QFETCH(QString, text);
    opds::EpubInfo info;
    info.identifier = QStringLiteral("urn:doradozuduzo:book:17");
    info.author = author;
    info.title = title;
    info.modified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QString error;
    const QByteArray epub = opds::makeEpub(info, text, &error);
    QVERIFY2(!epub.isEmpty(), qPrintable(error));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.epub"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(epub);
    f.close();
    // The mimetype first and stored, as the container format requires.
    QCOMPARE(epub.mid(30, 8), QByteArray("mimetype"));
    QCOMPARE(epub.mid(38, 20), QByteArray("application/epub+zip"));
    const QString faults = epubcheckFaults(path);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void TestEpubBook::epub_holdsEveryLineAsParagraph()
{
    opds::EpubInfo info;
    info.identifier = QStringLiteral("urn:doradozuduzo:book:1");
    info.title = str("Т");
    info.modified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += str("  Абзац ") + QString::number(i) + str("  \r\n\r\n");
    QString error;
    const QByteArray epub = opds::makeEpub(info, text, &error);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("b.epub")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(epub);
    f.close();
    // The paragraphs of all parts, in order, each line once, its spaces trimmed.
    QString all;
    for (int part = 1;; ++part) {
        const QByteArray xhtml = member(f.fileName(), QStringLiteral("OEBPS/part%1.xhtml").arg(part));
        if (xhtml.isEmpty()) {
            QVERIFY(part > 2);
            break;
        }
        all += QString::fromUtf8(xhtml);
    }
    qsizetype at = 0;
    for (int i = 0; i < 30000; ++i) {
        const QString p = str("<p>Абзац ") + QString::number(i) + str("</p>");
        const qsizetype next = all.indexOf(p, at);
        QVERIFY2(next >= 0, qPrintable(p));
        at = next + p.size();
    }
    QCOMPARE(all.count(QLatin1String("<p>")), 30000);
}

void TestEpubBook::charset_detected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("name");
    const QString russian = str("Мой дядя самых честных правил, когда не в шутку занемог. ЁЛКА ёлка\r\n");
    QTest::newRow("utf-8") << russian.toUtf8() << QByteArray("utf-8");
    QTest::newRow("utf-8 with mark") << "\xEF\xBB\xBF" + russian.toUtf8() << QByteArray("utf-8");
    QByteArray le("\xFF\xFE", 2);
    for (const QChar c : russian)
        le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
    QTest::newRow("utf-16le") << le << QByteArray("utf-16");
    QTest::newRow("ascii") << QByteArray("plain text\r\n") << QByteArray("utf-8");
    QTest::newRow("windows-1251") << QByteArray(QStringEncoder("windows-1251").encode(russian))
                                  << QByteArray("windows-1251");
    QTest::newRow("koi8-r") << QByteArray(QStringEncoder("KOI8-R").encode(russian)) << QByteArray("koi8-r");
    QTest::newRow("ibm866") << QByteArray(QStringEncoder("IBM866").encode(russian)) << QByteArray("ibm866");
}

void TestEpubBook::charset_detected()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, name);
    const opds::Charset c = opds::detectCharset(bytes);
    QCOMPARE(opds::charsetName(c), name);
    QVERIFY(opds::decodeText(bytes, c).contains(str("Мой дядя")) || name == "utf-8");
}

void TestEpubBook::charset_tablesAgreeWithTheSystemsConverter_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("systemName");
    QTest::newRow("windows-1251") << int(opds::Charset::Windows1251) << QByteArray("windows-1251");
    QTest::newRow("koi8-r") << int(opds::Charset::Koi8R) << QByteArray("KOI8-R");
    QTest::newRow("ibm866") << int(opds::Charset::Ibm866) << QByteArray("IBM866");
}

void TestEpubBook::charset_tablesAgreeWithTheSystemsConverter()
{
    QFETCH(int, charset);
    QFETCH(QByteArray, systemName);
    QStringDecoder system(systemName.constData());
    if (!system.isValid())
        QSKIP("Qt was built without a converter for this set");
    for (int b = 0x80; b < 0x100; ++b) {
        const QByteArray one(1, char(b));
        const QString ours = opds::decodeText(one, opds::Charset(charset));
        const QString theirs = QStringDecoder(systemName.constData())(one);
        if (theirs != QString(QChar(0xFFFD)) && !theirs.isEmpty())
            QVERIFY2(ours == theirs,
                     qPrintable(QStringLiteral("byte %1: %2 against %3").arg(b, 0, 16).arg(ours, theirs)));
    }
}

QTEST_GUILESS_MAIN(TestEpubBook)
#include "tst_epubbook.moc"
