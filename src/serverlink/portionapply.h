#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Applying catalog update portions: the server hands out the changed records as XML documents
// chained by the root attribute "NEXT", each record a child element "B".
namespace modTools {

// The records of one portion held compactly: the numbers of each record, its texts as places in
// one buffer (a portion at the size limit holds hundreds of thousands of records), in UTF-8 as
// the catalog stores them, so that the writer binds them as they are.
class PortionRecords {
public:
    struct Text {
        qint32 offset = 0;
        qint32 length = -1; // -1: absent, stored as NULL
    };
    struct Record {
        qint32 n = 0, p = 0, d = 0, z = 0;
        Text a, t, s;
    };

    // A text kept in the buffer, cut to fieldChars characters (counted in cut()).
    Text addText(QStringView text, int fieldChars);
    void add(const Record &record) { m_records.push_back(record); }

    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    std::vector<Record> &records() { return m_records; }
    // The text, or nullopt when absent.
    std::optional<QByteArrayView> text(const Text &t) const
    {
        if (t.length < 0)
            return std::nullopt;
        return QByteArrayView(m_texts).sliced(t.offset, t.length);
    }
    int cut() const { return m_cut; }

private:
    std::vector<Record> m_records;
    QByteArray m_texts;
    int m_cut = 0;
};

// The time a synchronization resumes after: one second before the catalog's newest d (0 for
// an empty catalog). Records of that second may have been in a portion that never got written,
// and the server may have added one since; a record that comes again unchanged is not applied.
qint64 ResumeAfter(qint32 newestD, bool empty);

struct PortionOutcome {
    int applied = 0; // records that changed the catalog (one equal to its row is not written)
    int skipped = 0; // records left out as malformed
    int cut = 0;     // text fields cut to the field limit
};

// Called after every record of the portion, written or not, with the number applied so far in it.
using AfterRecord = std::function<void(int appliedInPortion)>;

// The catalog connection of a whole synchronization: opened once, tuned for a long series of
// writes (freed pages not zeroed, a larger page cache, the file mapped), its log folded back
// into the file every MaxLogBytes and at the end. Each portion is still one transaction of its own.
class PortionWriter {
public:
    // The write-ahead log between checkpoints: the log stays below this and one portion.
    static constexpr qint64 MaxLogBytes = 32 * 1024 * 1024;

    PortionWriter(); // raises AppError when the catalog cannot be opened
    ~PortionWriter();
    PortionWriter(const PortionWriter &) = delete;
    PortionWriter &operator=(const PortionWriter &) = delete;

    // The catalog's newest d and whether it has no rows, read on this connection.
    qint32 newestD(bool *empty);
    // Writes the records in one transaction, in order of n (a book that comes twice keeps the
    // order of the document, so its last record wins). Per record: a stored book file whose name
    // no longer fits the record's author and title is renamed (RenameFile), then the row of the
    // book is replaced unless it holds the record's values already; the changed IDs go to
    // NoteCatalogChange before the commit. A database
    // error rolls the portion back and raises AppError with the engine's description; so does
    // an error raised by the callback.
    PortionOutcome write(PortionRecords records, const AfterRecord &afterRecord = {});
    // Folds the log into the catalog file (the end of the run); a reader holding it back is no error.
    void checkpoint();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace modTools
