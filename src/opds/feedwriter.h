#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// OPDS 1.2 catalog documents: Atom feeds of navigation or acquisition entries, and the
// OpenSearch description. Every text goes through xmlText.
namespace opds {

// The media types of the two kinds of feed, as links and answers name them.
extern const QByteArray NavigationType;
extern const QByteArray AcquisitionType;
extern const QByteArray AtomType; // a feed of either kind
extern const QByteArray OpenSearchType;
extern const QByteArray EpubType;

// The identifiers' namespace: "urn:doradozuduzo:" + what, e.g. "book:17".
QString urnOf(const QString &what);
// Seconds since 1970 (no time zone, as the catalog counts) as Atom's date-time.
QByteArray atomTime(qint64 seconds);

// One book of an acquisition feed.
struct BookEntry {
    qint32 id = 0;
    QString author;
    QString title;
    QString series;
    qint64 number = 0;
    qint64 size = 0;
    qint64 updated = 0;
    bool onDisk = false;  // its text is in the BOOKS folder (else it is downloaded when asked for)
    long authorLink = -1; // a book of the same author, for the author's feed; -1: none
    long seriesLink = -1;
};

class FeedWriter {
public:
    enum Kind { Navigation, Acquisition };
    // The feed's head: id, title, updated, and the self, start and search links.
    FeedWriter(Kind kind, const QString &id, const QString &title, const QByteArray &selfHref,
               qint64 updated);

    void link(const QByteArray &rel, const QByteArray &href, const QByteArray &type,
              const QString &title = {});
    // OpenSearch's figures of a paged answer.
    void pageFigures(qint64 total, qint64 first, qint64 perPage);
    // An entry that leads to another feed, by rel (OPDS's own relations, or a subsection).
    void navigationEntry(const QString &id, const QString &title, const QString &content,
                         const QByteArray &href, const QByteArray &type, qint64 updated,
                         const QByteArray &rel = "subsection");
    void bookEntry(const BookEntry &book);
    QByteArray finish();

private:
    QByteArray m_out;
};

// The search's OpenSearch description; the template's address starts with base ("http://host").
QByteArray openSearchDescription(const QByteArray &base);

} // namespace opds
