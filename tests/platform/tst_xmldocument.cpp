#include "platform/xmldocument.h"
#include <QTcpServer>
#include <QTest>

using platform::XmlDocument;
using platform::XmlNode;

// Parsing and reading documents that are already in memory.
class TestXmlDocument : public QObject {
    Q_OBJECT
private slots:
    void selectSingleNode_paths_data();
    void selectSingleNode_paths();
    void getAttribute_absentIsNullEmptyIsNot();
    void selectNodes_inDocumentOrder();
    void malformed_reportsReasonAndLine_data();
    void malformed_reportsReasonAndLine();
    void dtd_isRefused_data();
    void dtd_isRefused();
    void reload_replacesThePreviousDocument();
};

static const QByteArray Config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<client-config>\n"
        "  <client-bild-required>20</client-bild-required>\n"
        "  <last-client-bild url=\"http://h/new?a=1&amp;b=2\">26</last-client-bild>\n"
        "  <empty/>\n"
        "  <nested><inner k=\"v\">Толстой &lt;Л.&gt;</inner></nested>\n"
        "  <raw><![CDATA[a < b & c]]></raw>\n"
        "</client-config>\n";

void TestXmlDocument::selectSingleNode_paths_data()
{
    QTest::addColumn<QString>("path");
    // A missing node also reads as an empty string, so the value alone cannot tell it from the
    // present but empty element; this column can.
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("element") << "client-bild-required" << true << "20";
    QTest::newRow("attribute, escaped") << "last-client-bild/@url" << true << "http://h/new?a=1&b=2";
    QTest::newRow("element with attribute") << "last-client-bild" << true << "26";
    QTest::newRow("empty element") << "empty" << true << "";
    QTest::newRow("two steps") << "nested/inner" << true << "Толстой <Л.>";
    QTest::newRow("two steps and attribute") << "nested/inner/@k" << true << "v";
    QTest::newRow("CDATA") << "raw" << true << "a < b & c";
    QTest::newRow("missing element") << "incremental-update-url" << false << "";
    QTest::newRow("missing attribute") << "client-bild-required/@url" << false << "";
    QTest::newRow("attribute of missing element") << "nope/@url" << false << "";
    // The inner element sits under nested, so from the root it is reached as "nested/inner"; a
    // bare "inner" must not search deeper levels.
    QTest::newRow("grandchild is not a child") << "inner" << false << "";
    QTest::newRow("names are case-sensitive") << "Client-Bild-Required" << false << "";
    QTest::newRow("empty path") << "" << false << "";
}

void TestXmlDocument::selectSingleNode_paths()
{
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(QString, value);
    XmlDocument doc;
    QVERIFY(doc.loadXml(Config));
    QCOMPARE(doc.parseError().errorCode, 0);
    QCOMPARE(doc.readyState(), 4);
    // Paths are resolved from the root element, not from the document, which is why no row starts
    // with "client-config".
    const XmlNode root = doc.documentElement();
    QCOMPARE(root.nodeName(), QStringLiteral("client-config"));
    const XmlNode node = root.selectSingleNode(path);
    QCOMPARE(!node.isNull(), found);
    QCOMPARE(node.nodeTypedValue(), value);
}

// An optional keeps three cases apart: a value, an attribute that is present but empty (A), and
// one that is absent (S). Names match by case, so "n" does not find N, and asking a null node
// gives no value instead of failing.
void TestXmlDocument::getAttribute_absentIsNullEmptyIsNot()
{
    XmlDocument doc;
    QVERIFY(doc.loadXml("<r><B N=\"7\" A=\"\" T=\"Война &amp; мир\"/></r>"));
    const XmlNode b = doc.documentElement().selectSingleNode(QStringLiteral("B"));
    QCOMPARE(b.getAttribute(QStringLiteral("N")), std::optional<QString>(QStringLiteral("7")));
    QCOMPARE(b.getAttribute(QStringLiteral("T")), std::optional<QString>(QStringLiteral("Война & мир")));
    const std::optional<QString> empty = b.getAttribute(QStringLiteral("A"));
    QVERIFY(empty.has_value());
    QVERIFY(empty->isEmpty());
    QVERIFY(!b.getAttribute(QStringLiteral("S")).has_value());
    QVERIFY(!b.getAttribute(QStringLiteral("n")).has_value());
    QVERIFY(!XmlNode().getAttribute(QStringLiteral("N")).has_value());
}

void TestXmlDocument::selectNodes_inDocumentOrder()
{
    XmlDocument doc;
    QVERIFY(doc.loadXml("<portion NEXT=\"u\"><B N=\"3\"/><X N=\"0\"/><B N=\"1\"><B N=\"9\"/></B>"
                        "<!-- c --><B N=\"2\"/></portion>"));
    QStringList ids;
    for (const XmlNode &b : doc.documentElement().selectNodes(QStringLiteral("B")))
        ids.append(*b.getAttribute(QStringLiteral("N")));
    // X is skipped by name and the B numbered 9 because it is a grandchild. The rest keep their
    // order in the text, 3, 1, 2, and are not sorted by number.
    QCOMPARE(ids, QStringList({QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    QVERIFY(doc.documentElement().selectNodes(QStringLiteral("Z")).isEmpty());

    QVERIFY(doc.loadXml("<portion/>"));
    QVERIFY(doc.documentElement().selectNodes(QStringLiteral("B")).isEmpty());
}

void TestXmlDocument::malformed_reportsReasonAndLine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("srcText");
    QTest::newRow("unclosed element") << QByteArray("<r>\n<B N=\"1\">\n</r>\n") << 3 << "</r>";
    QTest::newRow("bad attribute") << QByteArray("<r>\n  <B N=1/>\n</r>") << 2 << "  <B N=1/>";
    QTest::newRow("two roots") << QByteArray("<a/>\n<b/>") << 2 << "<b/>";
    QTest::newRow("empty body") << QByteArray() << 1 << "";
    QTest::newRow("HTML page") << QByteArray("<html><body>Ошибка<br></body></html>") << 1
                               << "<html><body>Ошибка<br></body></html>";
    QTest::newRow("undeclared entity") << QByteArray("<r>&nbsp;</r>") << 1 << "<r>&nbsp;</r>";
    QTest::newRow("truncated") << QByteArray("<r><B N=\"1\"/><B N=") << 1 << "<r><B N=\"1\"/><B N=";
    QTest::newRow("not in its encoding") << QByteArray("<r><B T=\"\xff\xfe\"/></r>") << 1
                                         << QString::fromUtf8("<r><B T=\"\xff\xfe\"/></r>");
    QTest::newRow("a stray character") << QByteArray("<r><B N=\"1\"/>\n<</r>") << 2 << "<</r>";
}

void TestXmlDocument::malformed_reportsReasonAndLine()
{
    QFETCH(QByteArray, data);
    QFETCH(int, line);
    QFETCH(QString, srcText);
    XmlDocument doc;
    QVERIFY(!doc.loadXml(data));
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrParse));
    QVERIFY2(doc.parseError().reason.contains(QStringLiteral("строка %1").arg(line)),
             qPrintable(doc.parseError().reason));
    // The reason in Russian: no English words but the quoted parts of the document.
    QString words = doc.parseError().reason;
    words.remove(QRegularExpression(QStringLiteral("«[^»]*»")));
    QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))),
             qPrintable(doc.parseError().reason));
    QCOMPARE(doc.parseError().srcText, srcText);
    QVERIFY(doc.documentElement().isNull());
}

// The rows range from entities that reach for a network address or a local file, through nested
// expansion, to a bare DOCTYPE with nothing in it; the last shows that the declaration itself is
// enough for refusal.
void TestXmlDocument::dtd_isRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("external entity") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM "
                                                   "\"http://127.0.0.1:PORT/e\">]>\n<r>&x;</r>");
    QTest::newRow("external file entity")
            << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>");
    QTest::newRow("entity expansion") << QByteArray(
            "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;</r>");
    QTest::newRow("external DTD") << QByteArray("<!DOCTYPE r SYSTEM \"http://127.0.0.1:PORT/r.dtd\"><r/>");
    QTest::newRow("plain doctype") << QByteArray("<!DOCTYPE r><r/>");
}

void TestXmlDocument::dtd_isRefused()
{
    QFETCH(QByteArray, data);
    // Anything the document points to would be asked of this listener.
    QTcpServer listener;
    // No port is given, so the system picks a free one; the PORT mark in the row's data is then
    // replaced by its number. Rows without the mark pass unchanged.
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    data.replace("PORT", QByteArray::number(listener.serverPort()));
    XmlDocument doc;
    QVERIFY(!doc.loadXml(data));
    // Runs the event loop for a while, so that a connection started by the parser would have time
    // to reach the listener before the check.
    QTest::qWait(100);
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrDtd));
    QVERIFY(doc.parseError().reason.contains(QStringLiteral("DTD")));
    QVERIFY(doc.parseError().srcText.contains(QStringLiteral("DOCTYPE")));
    QVERIFY(doc.documentElement().isNull());
}

// One object goes through success, failure and success again. The last load must clear the error
// code and the reason left by the failed one.
void TestXmlDocument::reload_replacesThePreviousDocument()
{
    XmlDocument doc;
    QVERIFY(doc.loadXml("<one/>"));
    QVERIFY(!doc.loadXml("<broken"));
    QVERIFY(doc.documentElement().isNull()); // nothing of the old document survives a failure
    QVERIFY(doc.loadXml("<two/>"));
    QCOMPARE(doc.parseError().errorCode, 0);
    QVERIFY(doc.parseError().reason.isEmpty());
    QCOMPARE(doc.documentElement().nodeName(), QStringLiteral("two"));
}

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
