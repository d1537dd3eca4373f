#pragma once
#include "catalog/catalogstamp.h"
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

// What the feeds list that the search store does not answer: every book newest first, and the
// authors and the series, each once (letter case ignored as the like ignores it), in the order
// of their folded texts, with their books. Read from table b in one pass; never changed once
// made, so any number of requests read it at once.
namespace opds {

class CatalogIndex {
public:
    enum Kind { Authors, Series, KindCount };

    struct Group {
        std::string_view key;   // the folded text, UTF-8
        std::string_view shown; // the text of its first book, trimmed, UTF-8
        uint32_t first = 0;     // its books: members(kind)[first, first + count)
        uint32_t count = 0;
    };
    // A group's shown text as Qt holds it.
    static QString shownText(const Group &group);

    // Reads every row of table b; call inside a read transaction. Raises AppError.
    static std::shared_ptr<const CatalogIndex> build(sqlite3 *db);

    const modTools::CatalogStamp &stamp() const { return m_stamp; }
    size_t bookCount() const { return m_ids.size(); }

    // Book IDs newest first (by d, then by ID, descending).
    const std::vector<qint32> &newest() const { return m_newest; }

    const std::vector<Group> &groups(Kind kind) const { return m_groups[kind]; }
    // The books of a group: authors' in ID order, series' by number, then ID.
    const qint32 *members(Kind kind, const Group &group) const
    {
        return m_members[kind].data() + group.first;
    }
    // The groups whose keys begin with the folded prefix: [begin, end) in groups(kind).
    std::pair<size_t, size_t> prefixRange(Kind kind, const std::string &foldedPrefix) const;
    // The group of a book, or -1 when it has none (no such book, an empty author or series).
    long groupOf(Kind kind, qint32 bookId) const;

    // The texts as the index folds them: the like's folding, spaces at the ends trimmed.
    static std::string fold(const QString &text);
    // The like's folding alone (a name's beginning, its spaces kept).
    static std::string foldAsIs(const char *utf8, size_t bytes);

private:
    modTools::CatalogStamp m_stamp;
    std::vector<qint32> m_ids;                  // ascending
    std::vector<uint32_t> m_groupOf[KindCount]; // per place in m_ids; NoGroup for none
    std::string m_texts[KindCount];             // the groups' keys and shown texts, one block a kind
    std::vector<Group> m_groups[KindCount];
    std::vector<qint32> m_members[KindCount];
    std::vector<qint32> m_newest;
};

} // namespace opds
