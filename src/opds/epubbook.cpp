#include "opds/epubbook.h"
#include "opds/xmltext.h"
#include <QList>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace opds {

namespace {

la_ssize_t writeCallback(archive *, void *data, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

QByteArray partHead(const QByteArray &title)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ru\" lang=\"ru\">\n<head><meta "
           "charset=\"UTF-8\"/><title>"
            + title + "</title></head>\n<body>\n";
}

// The lines of the text as paragraphs, cut into parts at line ends.
QList<QByteArray> makeParts(const QByteArray &title, const QByteArray &author, const QString &text)
{
    QList<QByteArray> parts;
    QByteArray current = partHead(title);
    current += "<h1>" + title + "</h1>\n";
    if (!author.isEmpty())
        current += "<p><i>" + author + "</i></p>\n";
    qsizetype chars = 0;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = n;
        QStringView line = QStringView(text).mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty())
            continue;
        if (chars >= PartChars) {
            current += "</body>\n</html>\n";
            parts.append(current);
            current = partHead(title);
            chars = 0;
        }
        current += "<p>";
        appendXmlText(current, line);
        current += "</p>\n";
        chars += line.size();
    }
    current += "</body>\n</html>\n";
    parts.append(current);
    return parts;
}

quint32 le(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

void setLe(QByteArray &b, qsizetype at, int bytes, quint32 v)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b[at + i] = char(v & 0xFF);
}

// The container format wants the mimetype entry's local header without an extra field; libarchive
// writes its time and owner there for every entry. The field goes, and every offset behind it
// (the central directory's to each local header, the end record's to the directory) moves up.
bool dropFirstExtraField(QByteArray &zip)
{
    if (zip.size() < 30 + 22 || le(zip, 0, 4) != 0x04034b50)
        return false;
    const quint32 nameLen = le(zip, 26, 2), extraLen = le(zip, 28, 2);
    if (extraLen == 0)
        return true;
    const qsizetype end = zip.size() - 22; // the end record, written without a comment
    if (le(zip, end, 4) != 0x06054b50 || 30 + nameLen + extraLen > quint32(end))
        return false;
    const quint32 entries = le(zip, end + 10, 2);
    quint32 at = le(zip, end + 16, 4);
    for (quint32 i = 0; i < entries; ++i) {
        if (at + 46 > quint32(end) || le(zip, at, 4) != 0x02014b50)
            return false;
        const quint32 offset = le(zip, at + 42, 4);
        if (offset > 0)
            setLe(zip, at + 42, 4, offset - extraLen);
        at += 46 + le(zip, at + 28, 2) + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    setLe(zip, end + 16, 4, le(zip, end + 16, 4) - extraLen);
    setLe(zip, 28, 2, 0);
    zip.remove(30 + nameLen, extraLen);
    return true;
}

struct ArchiveDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

class ZipWriter {
public:
    explicit ZipWriter(QByteArray *out, time_t mtime) : m_a(archive_write_new()), m_mtime(mtime)
    {
        // No padding after the end record: the fix-up below finds it at the end.
        m_ok = m_a && archive_write_set_format_zip(m_a.get()) == ARCHIVE_OK
                && archive_write_set_bytes_in_last_block(m_a.get(), 1) == ARCHIVE_OK
                && archive_write_open2(m_a.get(), out, nullptr, writeCallback, nullptr, nullptr)
                        == ARCHIVE_OK;
    }
    // The mimetype entry is stored, the others deflated.
    void add(const char *name, const QByteArray &data, bool stored = false)
    {
        if (!m_ok)
            return;
        m_ok = (stored ? archive_write_zip_set_compression_store(m_a.get())
                       : archive_write_zip_set_compression_deflate(m_a.get()))
                == ARCHIVE_OK;
        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname(e.get(), name);
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), data.size());
        archive_entry_set_mtime(e.get(), m_mtime, 0);
        m_ok = m_ok && archive_write_header(m_a.get(), e.get()) == ARCHIVE_OK
                && archive_write_data(m_a.get(), data.constData(), size_t(data.size())) == data.size();
    }
    bool finish(QString *error)
    {
        m_ok = m_ok && archive_write_close(m_a.get()) == ARCHIVE_OK;
        if (!m_ok && error)
            *error = QString::fromUtf8(m_a ? archive_error_string(m_a.get()) : "libarchive");
        return m_ok;
    }

private:
    std::unique_ptr<archive, ArchiveDeleter> m_a;
    time_t m_mtime;
    bool m_ok = false;
};

} // namespace

QByteArray makeEpub(const EpubInfo &info, const QString &text, QString *error)
{
    const QByteArray title =
            xmlText(info.title.trimmed().isEmpty() ? QStringLiteral("Без названия") : info.title.trimmed());
    const QByteArray author = xmlText(info.author.trimmed());
    const QByteArray id = xmlText(info.identifier);
    const QByteArray modified =
            info.modified.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
    const QList<QByteArray> parts = makeParts(title, author, text);

    QByteArray manifest, spine, navItems, ncxPoints;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        const QByteArray label = parts.size() == 1 ? title : "Часть " + n;
        manifest += "    <item id=\"part" + n + "\" href=\"part" + n
                + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "    <itemref idref=\"part" + n + "\"/>\n";
        navItems += "      <li><a href=\"part" + n + ".xhtml\">" + label + "</a></li>\n";
        ncxPoints += "    <navPoint id=\"p" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + label
                + "</text></navLabel><content src=\"part" + n + ".xhtml\"/></navPoint>\n";
    }

    const QByteArray container =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
            "  <rootfiles>\n"
            "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
            "  </rootfiles>\n"
            "</container>\n";
    const QByteArray opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                           "unique-identifier=\"bookid\" xml:lang=\"ru\">\n"
                           "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                           "    <dc:identifier id=\"bookid\">"
            + id
            + "</dc:identifier>\n"
              "    <dc:title>"
            + title + "</dc:title>\n"
            + (author.isEmpty() ? QByteArray() : "    <dc:creator>" + author + "</dc:creator>\n")
            + "    <dc:language>ru</dc:language>\n"
              "    <meta property=\"dcterms:modified\">"
            + modified
            + "</meta>\n"
              "  </metadata>\n"
              "  <manifest>\n"
              "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
              "properties=\"nav\"/>\n"
              "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
            + manifest + "  </manifest>\n  <spine toc=\"ncx\">\n" + spine + "  </spine>\n</package>\n";
    const QByteArray nav = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE html>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                           "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"ru\" lang=\"ru\">\n"
                           "<head><meta charset=\"UTF-8\"/><title>"
            + title
            + "</title></head>\n"
              "<body>\n  <nav epub:type=\"toc\" id=\"toc\">\n    <h1>Содержание</h1>\n    <ol>\n"
            + navItems + "    </ol>\n  </nav>\n</body>\n</html>\n";
    const QByteArray ncx =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"ru\">\n"
            "  <head><meta name=\"dtb:uid\" content=\""
            + id
            + "\"/></head>\n"
              "  <docTitle><text>"
            + title
            + "</text></docTitle>\n"
              "  <navMap>\n"
            + ncxPoints + "  </navMap>\n</ncx>\n";

    QByteArray out;
    ZipWriter zip(&out, info.modified.toSecsSinceEpoch());
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml", container);
    zip.add("OEBPS/content.opf", opf);
    zip.add("OEBPS/nav.xhtml", nav);
    zip.add("OEBPS/toc.ncx", ncx);
    for (qsizetype i = 0; i < parts.size(); ++i)
        zip.add(("OEBPS/part" + QByteArray::number(i + 1) + ".xhtml").constData(), parts[i]);
    if (!zip.finish(error))
        return QByteArray();
    if (!dropFirstExtraField(out)) {
        *error = QStringLiteral("неожиданный вид архива");
        return QByteArray();
    }
    return out;
}

} // namespace opds
