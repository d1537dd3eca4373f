// A book's text file as the catalog server makes an EPUB of it: the input is the file's bytes,
// the first line (up to 200 bytes) also serving as title and author. The character set found
// must decode the bytes (UTF-8 as UTF-8 does, a single-byte set one character per byte), and the
// EPUB must be a zip whose first entry is the stored mimetype without an extra field, whose
// every XML document is well-formed, and whose paragraphs are the text's lines that hold
// anything, in order, less the characters XML cannot carry.
#include "fuzzharness.h"
#include "opds/epubbook.h"
#include "opds/textcharset.h"
#include <QStringList>
#include <QXmlStreamReader>
#include <archive.h>
#include <archive_entry.h>
#include <map>

namespace {

// The characters of XML 1.0, by its own definition.
QString xmlCharsOnly(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                   || (c >= 0xE000 && c <= 0xFFFD)) {
            out += text[i];
        }
    }
    return out;
}

// Every entry of the zip by name, read with libarchive's reader.
std::map<QString, QByteArray> entriesOf(const QByteArray &zip)
{
    std::map<QString, QByteArray> out;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    FUZZ_CHECK(archive_read_open_memory(a, zip.constData(), size_t(zip.size())) == ARCHIVE_OK,
               QString::fromUtf8(archive_error_string(a)));
    archive_entry *e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        QByteArray data;
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
            data.append(buf, qsizetype(n));
        FUZZ_CHECK(n == 0, QString::fromUtf8(archive_error_string(a)));
        out[QString::fromUtf8(archive_entry_pathname(e))] = data;
    }
    archive_read_free(a);
    return out;
}

// The texts of the <p> elements of a well-formed XHTML part.
QStringList paragraphsOf(const QString &name, const QByteArray &xhtml)
{
    QStringList out;
    QXmlStreamReader r(xhtml);
    bool inBody = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("body"))
            inBody = true;
        if (inBody && r.isStartElement() && r.name() == QLatin1String("p")) {
            out << r.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    FUZZ_CHECK(!r.hasError(), name + QStringLiteral(": ") + r.errorString());
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    return {
            QByteArray("\xCC\xEE\xE9 \xE4\xFF\xE4\xFF\r\n\r\n  \xF1\xE0\xEC\xFB\xF5  \r\n"),
            QByteArray("Мой дядя самых честных правил,\r\nКогда не в шутку занемог\r\n"),
            QByteArray("\xEF\xBB\xBFс меткой\nи <тегами> & \"кавычками\"\n"),
            QByteArray("\xFF\xFE"
                       "A\0B\0\n\0\x00\xD8\n\0",
                       12),
            QByteArray("\x01\x02\x0B\x0C control\r\n\xED\xA0\x80 surrogate\r\n]]> end"),
            QByteArray(""),
            QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"), // a mark, then the same character as text
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const opds::Charset charset = opds::detectCharset(bytes);
    const QString text = opds::decodeText(bytes, charset);
    switch (charset) {
    case opds::Charset::Utf8: {
        QByteArray plain = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
        FUZZ_CHECK(text == QString::fromUtf8(plain), QStringLiteral("UTF-8 read otherwise"));
        break;
    }
    case opds::Charset::Windows1251:
    case opds::Charset::Koi8R:
    case opds::Charset::Ibm866:
        FUZZ_CHECK(text.size() == bytes.size(), QStringLiteral("a single-byte set is one character a byte"));
        break;
    default:
        break;
    }

    opds::EpubInfo info;
    info.identifier = QStringLiteral("urn:doradozuduzo:book:1");
    info.title = text.left(100);
    info.author = text.mid(100, 100);
    info.modified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QString error;
    const QByteArray epub = opds::makeEpub(info, text, &error);
    FUZZ_CHECK(!epub.isEmpty(), error);
    FUZZ_CHECK(epub.mid(26, 4) == QByteArray("\x08\0\0\0", 4)
                       && epub.mid(30, 28) == "mimetypeapplication/epub+zip",
               QStringLiteral("the mimetype is not the first entry, stored without an extra field"));

    const std::map<QString, QByteArray> entries = entriesOf(epub);
    QStringList paragraphs;
    for (int part = 1;; ++part) {
        const auto it = entries.find(QStringLiteral("OEBPS/part%1.xhtml").arg(part));
        if (it == entries.end())
            break;
        QStringList p = paragraphsOf(it->first, it->second);
        // The first part opens with the author's line when there is an author.
        if (part == 1 && !info.author.trimmed().isEmpty() && !xmlCharsOnly(info.author.trimmed()).isEmpty())
            p.removeFirst();
        paragraphs += p;
    }
    for (const char *name :
         {"OEBPS/content.opf", "OEBPS/nav.xhtml", "OEBPS/toc.ncx", "META-INF/container.xml"}) {
        const auto it = entries.find(QLatin1String(name));
        FUZZ_CHECK(it != entries.end(), QLatin1String(name) + QStringLiteral(" missing"));
        QXmlStreamReader r(it->second);
        while (!r.atEnd())
            r.readNext();
        FUZZ_CHECK(!r.hasError(), QLatin1String(name) + QStringLiteral(": ") + r.errorString());
    }

    QStringList expected;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString kept = xmlCharsOnly(line.trimmed());
        if (!line.trimmed().isEmpty())
            expected << kept;
    }
    FUZZ_CHECK(paragraphs.size() == expected.size(),
               QStringLiteral("%1 paragraphs for %2 lines").arg(paragraphs.size()).arg(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // XML reads a line break inside a paragraph as a line feed.
        QString want = expected[i];
        want.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        FUZZ_CHECK(paragraphs[i] == want,
                   QStringLiteral("paragraph %1: \"%2\", not \"%3\"").arg(i).arg(paragraphs[i], want));
    }
    return 0;
}
