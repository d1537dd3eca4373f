// Document parsing (XmlDocument::loadXml). The first byte chooses how the rest is read:
// - as raw bytes: no crash; a refusal says parse error or DTD with a reason; an accepted
//   document has a root, and a second parser of the same bytes finds no document type in it;
// - as the description of a tree (elements, attributes, text, CDATA, comments, instructions,
//   optionally a DTD) that this harness writes out as XML: with a DTD the document is refused
//   as one, without it is accepted and reads back through XmlNode as the tree it was made from.
#include "fuzzharness.h"
#include "platform/xmldocument.h"
#include <QDomDocument>
#include <QStringList>
#include <memory>
#include <vector>

namespace {

// Element names that makeElement picks with a byte modulo 8, so the array must hold eight entries
// as long as that modulus stands. compare asks the parser for children by each of these names, and
// a child named otherwise would go unchecked.
const QString Names[] = {QStringLiteral("P"),   QStringLiteral("B"),  QStringLiteral("Ж"),
                         QStringLiteral("a-b"), QStringLiteral("_c"), QStringLiteral("Ёлка"),
                         QStringLiteral("r.1"), QStringLiteral("x")};
// The index is also the bit number in makeElement's attributeBits, whose loop runs to 4. compare
// asks for all of them, so an attribute that was not made is checked to be absent.
const QString AttributeNames[] = {QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("ЯЗ"),
                                  QStringLiteral("x-y")};
// Mixes markup characters, XML white space and characters of one to four UTF-8 bytes. U+10348 lies
// beyond 16 bits and becomes two QChars in a QString.
const char32_t TextChars[] = {U'a',      U'Z',      U'0', U' ',  U'\t', U'\n', U'\r', U'<',
                              U'>',      U'&',      U'"', U'\'', U']',  U'ж',  U'Ё',  U'\U00010348',
                              U'\uFFFD', U'\uE000', U';', U'#',  U'=',  U'?',  U'-'};
constexpr int TextCharCount = int(sizeof TextChars / sizeof TextChars[0]);

// Reads the input byte by byte without owning it, so the buffer must outlive the reader. Past the
// end take gives 0, which makeElement reads as name "P", no attributes and no content. An input
// cut off anywhere therefore still describes a finite, complete tree.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
    unsigned take() { return m_p < m_end ? *m_p++ : 0; }

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};

// The expected result that compare holds against the parsed document. Comments and instructions
// are written to the XML but leave no trace here, since they must not show in the text or among
// the children.
struct Element {
    QString name;
    // Values before escaping. A name occurs once at most, because each bit of attributeBits is
    // looked at once.
    QList<std::pair<QString, QString>> attributes;
    // In document order, which compare relies on when it pairs children of the same name by index.
    std::vector<std::unique_ptr<Element>> children;
    QString text; // of this element and everything under it, as the document gives it back
};

// The four characters that XML itself counts as white space.
bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// Text of up to 15 characters; never only white space, which a parser may drop.
QString makeText(Bytes &in, bool allowBracketAndCr)
{
    QString s;
    bool onlySpace = true;
    // Counts the bytes drawn, not the characters kept: a skipped character uses up its turn.
    const unsigned length = in.take() % 16;
    for (unsigned i = 0; i < length; ++i) {
        const char32_t c = TextChars[in.take() % TextCharCount];
        // For CDATA, where nothing can be escaped: brackets could form "]]>" and end the section
        // early, and a parser turns a bare carriage return into a newline.
        if (!allowBracketAndCr && (c == U']' || c == U'\r'))
            continue;
        onlySpace = onlySpace && isSpace(c);
        s += QString::fromUcs4(&c, 1);
    }
    // onlySpace is still true when nothing was added, so length 0 gives "t" and two spaces give
    // two spaces and "t". The result is never empty.
    return onlySpace ? s + QLatin1Char('t') : s;
}

// Serves element text and attribute values alike. An apostrophe can stay because makeElement puts
// values in double quotes. The two halves of a surrogate pair pass through the default branch one
// after the other and stay a pair.
QString escaped(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        // Keeps "]]>" out of element text, where XML forbids it.
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        // White space goes out as character references: a parser would turn a raw tab or newline
        // in an attribute value into a space, and a raw carriage return into a newline, and the
        // text read back would differ.
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Makes an element and writes it to xml.
std::unique_ptr<Element> makeElement(Bytes &in, int depth, QString &xml)
{
    auto e = std::make_unique<Element>();
    e->name = Names[in.take() % 8];
    // Only the low four bits count: 5 gives the attributes "N" and "ЯЗ".
    const unsigned attributeBits = in.take();
    xml += QLatin1Char('<') + e->name;
    for (int i = 0; i < 4; ++i) {
        if (!(attributeBits & (1u << i)))
            continue;
        e->attributes.append({AttributeNames[i], makeText(in, true)});
        xml += QLatin1Char(' ') + AttributeNames[i] + QLatin1String("=\"")
                + escaped(e->attributes.last().second) + QLatin1Char('"');
    }
    // Elements at depths 0 to 5 have up to five parts. At depth 6 no byte is read and the element
    // is empty, which bounds the recursion here and in compare.
    const unsigned parts = depth < 6 ? in.take() % 6 : 0;
    if (parts == 0) {
        xml += QLatin1String("/>");
        return e;
    }
    xml += QLatin1Char('>');
    bool afterText = false;
    for (unsigned i = 0; i < parts; ++i) {
        switch (in.take() % 5) {
        case 0:
            if (!afterText) { // two texts in a row would be one
                const QString t = makeText(in, true);
                e->text += t;
                xml += escaped(t);
                afterText = true;
                // Jumps over the reset at the end of the loop, so that the next part knows it
                // follows a text.
                continue;
            }
            break;
        case 1: {
            const QString t = makeText(in, false);
            e->text += t;
            xml += QLatin1String("<![CDATA[") + t + QLatin1String("]]>");
            break;
        }
        case 2:
            // The spaces between the hyphens matter: "--" is not allowed inside an XML comment.
            xml += QLatin1String("<!-- a comment - - -->");
            break;
        case 3:
            xml += QLatin1String("<?step a=\"1\"?>");
            break;
        default: {
            // The child writes itself to xml during this call, so its markup lands between this
            // element's tags and in the order of the parts.
            std::unique_ptr<Element> child = makeElement(in, depth + 1, xml);
            // Adding the child's whole text at its place among the parts gives the parent the text
            // of its subtree in document order. It has to come before the move below.
            e->text += child->text;
            e->children.push_back(std::move(child));
            break;
        }
        }
        afterText = false;
    }
    xml += QLatin1String("</") + e->name + QLatin1Char('>');
    return e;
}

// The index counts from 0 among children of the same name: "/P/B[0]" is the first B under P.
QString path(const QString &parent, const QString &name, int index)
{
    return QStringLiteral("%1/%2[%3]").arg(parent, name).arg(index);
}

// The node read back must be the element made.
void compare(const platform::XmlNode &node, const Element &e, const QString &where)
{
    // A failed check ends the process, so everything below can rely on a node that is not null.
    FUZZ_CHECK(
            !node.isNull() && node.nodeName() == e.name,
            QStringLiteral("%1: %2").arg(where, node.isNull() ? QStringLiteral("missing") : node.nodeName()));
    FUZZ_CHECK(node.nodeTypedValue() == e.text,
               QStringLiteral("%1: text \"%2\", made \"%3\"").arg(where, node.nodeTypedValue(), e.text));
    for (const QString &name : AttributeNames) {
        std::optional<QString> made;
        for (const auto &[n, v] : e.attributes)
            if (n == name)
                made = v;
        const std::optional<QString> read = node.getAttribute(name);
        FUZZ_CHECK(read == made,
                   QStringLiteral("%1/@%2: \"%3\", made \"%4\"")
                           .arg(where, name, read.value_or(QStringLiteral("(none)")),
                                made.value_or(QStringLiteral("(none)"))));
    }
    // Children are compared name by name, so their order within one name is checked, but not the
    // order between different names.
    for (const QString &name : Names) {
        std::vector<const Element *> made;
        for (const auto &child : e.children)
            if (child->name == name)
                made.push_back(child.get());
        const QList<platform::XmlNode> read = node.selectNodes(name);
        // The sizes must agree before the loop below indexes read by the positions of made.
        FUZZ_CHECK(size_t(read.size()) == made.size(),
                   QStringLiteral("%1: %2 children %3, made %4")
                           .arg(where)
                           .arg(read.size())
                           .arg(name)
                           .arg(made.size()));
        for (size_t i = 0; i < made.size(); ++i)
            compare(read.at(qsizetype(i)), *made[i], path(where, name, int(i)));
        FUZZ_CHECK(node.selectSingleNode(name).isNull() == made.empty(),
                   QStringLiteral("%1: first %2").arg(where, name));
        if (made.empty())
            continue;
        // "name/@attribute": the first such child's attribute.
        for (const QString &attributeName : AttributeNames) {
            const platform::XmlNode attribute =
                    node.selectSingleNode(name + QStringLiteral("/@") + attributeName);
            std::optional<QString> expected;
            for (const auto &[n, v] : made.front()->attributes)
                if (n == attributeName)
                    expected = v;
            // The first comparison holds when exactly one of the two is true: a null node with
            // nothing expected, or a node with a value expected.
            FUZZ_CHECK(attribute.isNull() != expected.has_value()
                               && (attribute.isNull() || attribute.nodeTypedValue() == *expected),
                       QStringLiteral("%1: %2/@%3").arg(where, name, attributeName));
        }
    }
}

void checkRaw(const QByteArray &bytes)
{
    platform::XmlDocument doc;
    if (doc.loadXml(bytes)) {
        FUZZ_CHECK(!doc.documentElement().isNull(), QStringLiteral("accepted without a root"));
        QDomDocument second;
        // False turns namespace processing off. Bytes that the second parser refuses prove nothing
        // about the first, so only its successes are used.
        if (second.setContent(bytes, false))
            FUZZ_CHECK(second.doctype().name().isEmpty() && second.doctype().internalSubset().isEmpty(),
                       QStringLiteral("a document type was let through"));
        return;
    }
    const platform::XmlParseError &e = doc.parseError();
    FUZZ_CHECK((e.errorCode == platform::XmlErrParse || e.errorCode == platform::XmlErrDtd)
                       && !e.reason.isEmpty(),
               QStringLiteral("refused with code %1, reason \"%2\"").arg(e.errorCode).arg(e.reason));
}

// The low four bits of flags choose the prolog: 1 the declaration, 2 a comment, 4 a DTD, 8 its
// form. So 12 gives an internal subset with an entity, 4 an external "p.dtd", and 8 alone has no
// effect.
void checkTree(Bytes &in)
{
    const unsigned flags = in.take();
    QString xml;
    if (flags & 1)
        xml += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (flags & 2)
        xml += QLatin1String("<!-- before the root -->");
    const bool withDtd = flags & 4;
    if (withDtd)
        xml += (flags & 8) ? QLatin1String("<!DOCTYPE P [<!ENTITY e \"x\">]>")
                           : QLatin1String("<!DOCTYPE P SYSTEM \"p.dtd\">");
    // Appends the root to xml, so the prolog has to be there already.
    const std::unique_ptr<Element> root = makeElement(in, 0, xml);
    const QByteArray bytes = xml.toUtf8();

    platform::XmlDocument doc;
    const bool loaded = doc.loadXml(bytes);
    if (withDtd) {
        FUZZ_CHECK(!loaded && doc.parseError().errorCode == platform::XmlErrDtd,
                   QStringLiteral("a document with a DTD: code %1\n%2")
                           .arg(doc.parseError().errorCode)
                           .arg(xml));
        return;
    }
    FUZZ_CHECK(loaded, QStringLiteral("%1\n%2").arg(doc.parseError().reason, xml));
    compare(doc.documentElement(), *root, QStringLiteral("/") + root->name);
}

QByteArray treeSeed(std::initializer_list<uint8_t> bytes)
{
    // An odd first byte makes LLVMFuzzerTestOneInput choose the tree. The bytes given follow, the
    // flags for checkTree first.
    QByteArray out(1, '\x01');
    for (uint8_t b : bytes)
        out += char(b);
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    // Raw seeds start with a zero byte, which is even. One has an explicit length because its text
    // contains zeros, at which the constructor would stop. In the tree seed 4, 1, 0, 0 the flags
    // ask for an external DTD, and the rest makes an empty element "B".
    return {
            QByteArrayLiteral("\x00<?xml version=\"1.0\"?><P NEXT=\"http://127.0.0.1/x\"><B N=\"1\" "
                              "A=\"&amp;&#x416;\"/></P>"),
            QByteArrayLiteral("\x00<!DOCTYPE P [<!ENTITY big \"&big;&big;\">]><P>&big;</P>"),
            QByteArrayLiteral("\x00<P><![CDATA[<!DOCTYPE x>]]><!-- <!DOCTYPE y> --></P>"),
            QByteArray("\x00\xff\xfe<\x00P\x00/\x00>\x00", 11),
            QByteArrayLiteral("\x00<P a='1' a='2'/>"),
            treeSeed({1, 0, 15, 3, 4, 9, 1,  0, 5, 12, 7, 8,  14, 1, 3,
                      2, 4, 0,  3, 0, 5, 15, 2, 6, 0,  4, 17, 16, 15}),
            treeSeed({4, 1, 0, 0}),
            treeSeed({12, 1, 0, 0}),
            treeSeed({3, 2, 3, 5, 4, 3, 0, 4, 5, 1, 0, 4, 4, 2, 1, 2, 3, 5, 6, 7, 8}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no first byte to choose by, and inputs above 64 KiB are passed over.
    if (size == 0 || size > 65536)
        return 0;
    if (data[0] % 2 == 0) {
        checkRaw(QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)));
    } else {
        Bytes in(data + 1, size - 1);
        checkTree(in);
    }
    return 0;
}
