#include "opds/feedwriter.h"
#include "catalog/catalog.h"
#include "opds/namespaces.h"
#include "opds/xmltext.h"

namespace opds {

const QByteArray NavigationType = "application/atom+xml;profile=opds-catalog;kind=navigation";
const QByteArray AcquisitionType = "application/atom+xml;profile=opds-catalog;kind=acquisition";
const QByteArray AtomType = "application/atom+xml;profile=opds-catalog";
const QByteArray OpenSearchType = "application/opensearchdescription+xml";
const QByteArray EpubType = "application/epub+zip";

namespace {

const QByteArray Rooted = "/opds";

void element(QByteArray &out, const char *indent, const char *name, const QString &text)
{
    out += indent;
    out += '<';
    out += name;
    out += '>';
    appendXmlText(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

} // namespace

QString urnOf(const QString &what)
{
    return QStringLiteral("urn:doradozuduzo:") + what;
}

QByteArray atomTime(qint64 seconds)
{
    return modTools::UnixToDateTime(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
}

FeedWriter::FeedWriter(Kind kind, const QString &id, const QString &title, const QByteArray &selfHref,
                       qint64 updated)
{
    m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"http://purl.org/dc/terms/\""
            " xmlns:opds=\""
            + QByteArray(CatalogNamespace) + "\" xmlns:opensearch=\"" + QByteArray(OpenSearchNamespace)
            + "\">\n";
    element(m_out, "  ", "id", id);
    element(m_out, "  ", "title", title);
    m_out += "  <updated>" + atomTime(updated) + "</updated>\n";
    m_out += "  <author><name>doradozuduzo</name></author>\n";
    link("self", selfHref, kind == Navigation ? NavigationType : AcquisitionType);
    link("start", Rooted, NavigationType, QStringLiteral("Начало"));
    link("search", Rooted + "/opensearch.xml", OpenSearchType, QStringLiteral("Поиск"));
    link("search", Rooted + "/search?q={searchTerms}", AcquisitionType, QStringLiteral("Поиск"));
}

void FeedWriter::link(const QByteArray &rel, const QByteArray &href, const QByteArray &type,
                      const QString &title)
{
    m_out += "  <link rel=\"" + rel + "\" href=\"" + xmlText(QString::fromUtf8(href)) + "\" type=\"" + type
            + '"';
    if (!title.isEmpty())
        m_out += " title=\"" + xmlText(title) + '"';
    m_out += "/>\n";
}

void FeedWriter::pageFigures(qint64 total, qint64 first, qint64 perPage)
{
    m_out += "  <opensearch:totalResults>" + QByteArray::number(total)
            + "</opensearch:totalResults>\n"
              "  <opensearch:startIndex>"
            + QByteArray::number(first + 1)
            + "</opensearch:startIndex>\n"
              "  <opensearch:itemsPerPage>"
            + QByteArray::number(perPage) + "</opensearch:itemsPerPage>\n";
}

void FeedWriter::navigationEntry(const QString &id, const QString &title, const QString &content,
                                 const QByteArray &href, const QByteArray &type, qint64 updated,
                                 const QByteArray &rel)
{
    m_out += "  <entry>\n";
    element(m_out, "    ", "title", title);
    element(m_out, "    ", "id", id);
    m_out += "    <updated>" + atomTime(updated) + "</updated>\n";
    m_out += "    <content type=\"text\">";
    appendXmlText(m_out, content);
    m_out += "</content>\n";
    m_out += "    <link rel=\"" + rel + "\" href=\"" + xmlText(QString::fromUtf8(href)) + "\" type=\"" + type
            + "\"/>\n";
    m_out += "  </entry>\n";
}

void FeedWriter::bookEntry(const BookEntry &book)
{
    const QByteArray id = QByteArray::number(book.id);
    const QString title =
            book.title.trimmed().isEmpty() ? QStringLiteral("Без названия") : book.title.trimmed();
    m_out += "  <entry>\n";
    element(m_out, "    ", "title", title);
    element(m_out, "    ", "id", urnOf(QStringLiteral("book:") + QString::number(book.id)));
    m_out += "    <updated>" + atomTime(book.updated) + "</updated>\n";
    if (!book.author.trimmed().isEmpty()) {
        m_out += "    <author>\n";
        element(m_out, "      ", "name", book.author.trimmed());
        if (book.authorLink >= 0)
            m_out += "      <uri>" + Rooted + "/author/" + QByteArray::number(qint64(book.authorLink))
                    + "</uri>\n";
        m_out += "    </author>\n";
    }
    element(m_out, "    ", "dc:identifier", urnOf(QStringLiteral("book:") + QString::number(book.id)));
    m_out += "    <dc:language>ru</dc:language>\n";
    QString content;
    if (!book.series.trimmed().isEmpty()) {
        content += QStringLiteral("Серия: ") + book.series.trimmed();
        if (book.number > 0)
            content += QStringLiteral(", № ") + QString::number(book.number);
        content += QStringLiteral(". ");
        m_out += "    <category scheme=\"" + urnOf(QStringLiteral("series")).toLatin1() + "\" term=\""
                + xmlText(book.series.trimmed()) + "\" label=\"" + xmlText(book.series.trimmed()) + "\"/>\n";
    }
    content += QStringLiteral("Размер: ") + QString::number(book.size) + QLatin1Char('.');
    content += book.onDisk ? QStringLiteral(" Книга на диске.")
                           : QStringLiteral(" Книги нет на диске: она будет загружена с сервера библиотеки.");
    m_out += "    <content type=\"text\">";
    appendXmlText(m_out, content);
    m_out += "</content>\n";
    m_out += "    <link rel=\"" + QByteArray(AcquisitionRel) + "\" href=\"" + Rooted + "/book/" + id
            + ".epub\" type=\"" + EpubType + "\" title=\"EPUB\"/>\n";
    m_out += "    <link rel=\"" + QByteArray(AcquisitionRel) + "\" href=\"" + Rooted + "/book/" + id
            + ".txt\" type=\"text/plain\" title=\"Текст\"/>\n";
    if (book.authorLink >= 0)
        m_out += "    <link rel=\"related\" href=\"" + Rooted + "/author/"
                + QByteArray::number(qint64(book.authorLink)) + "\" type=\"" + AcquisitionType + "\" title=\""
                + xmlText(QStringLiteral("Все книги автора")) + "\"/>\n";
    if (book.seriesLink >= 0)
        m_out += "    <link rel=\"related\" href=\"" + Rooted + "/series/"
                + QByteArray::number(qint64(book.seriesLink)) + "\" type=\"" + AcquisitionType + "\" title=\""
                + xmlText(QStringLiteral("Вся серия")) + "\"/>\n";
    m_out += "  </entry>\n";
}

QByteArray FeedWriter::finish()
{
    m_out += "</feed>\n";
    return std::move(m_out);
}

QByteArray openSearchDescription(const QByteArray &base)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<OpenSearchDescription xmlns=\""
            + QByteArray(OpenSearchNamespace)
            + "\">\n"
              "  <ShortName>"
            + xmlText(QStringLiteral("Книги"))
            + "</ShortName>\n"
              "  <Description>"
            + xmlText(QStringLiteral("Поиск книг по автору и названию"))
            + "</Description>\n"
              "  <InputEncoding>UTF-8</InputEncoding>\n"
              "  <OutputEncoding>UTF-8</OutputEncoding>\n"
              "  <Url type=\""
            + AcquisitionType + "\" template=\"" + xmlText(QString::fromUtf8(base)) + Rooted
            + "/search?q={searchTerms}\"/>\n"
              "</OpenSearchDescription>\n";
}

} // namespace opds
