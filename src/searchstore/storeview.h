#pragma once
#include "searchstore/storeblocks.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The search store's memory and its search, without Qt: the window's store (SearchStore) and the
// command line's search both search through this.
namespace modTools {

// A run of values that lie in memory someone else keeps alive (a store's own, or a mapped file).
template<typename T>
struct Span {
    const T *ptr = nullptr;
    size_t count = 0;
    const T &operator[](size_t i) const { return ptr[i]; }
    const T *begin() const { return ptr; }
    const T *end() const { return ptr + count; }
    const T *data() const { return ptr; }
    size_t size() const { return count; }
};

template<typename T>
Span<T> spanOf(const T *p, size_t n)
{
    Span<T> s;
    s.ptr = p;
    s.count = n;
    return s;
}

// The most rows a search shows (MaxSearchRows, as a number).
constexpr size_t MaxSearchRowCount = 4096;

// A pattern as the user types it ("*" any run), in UTF-8, as the like takes it: without "%",
// without the spaces at either end, "*" written "%".
std::string LikePatternOf(const std::string &typed);

// A saved copy whose parts do not hold together where a search read them.
struct DamagedStore : std::runtime_error {
    DamagedStore() : std::runtime_error("the saved search store is damaged") {}
};

// Author, title, series and d of every book of table b, in ID order, the texts folded as our
// like folds them, each between two 0xFF bytes, with the places of the characters that the
// shown text writes in capitals.
struct StoreView {
    enum FieldIndex { Author, Title, Series, FieldCount };
    // A mark beside the null bits: this book's row is read from the engine when shown.
    static constexpr uint8_t FromEngine = 8;
    // Stands before and after every value of a field's bytes. Valid UTF-8, and the store's code,
    // never hold it, so no match of a valid pattern runs from one value into the next.
    static constexpr char Separator = char(0xFF);
    // The capitals of every CapitalBlock-th value are found through caseBlock.
    static constexpr size_t CapitalBlock = 64;

    struct Field {
        Span<char> bytes;         // the folded values, each between two 0xFF bytes
        Span<uint32_t> begin;     // value i is bytes[begin[i], begin[i + 1] - 1)
        Span<uint8_t> casePos;    // the places of the characters shown in capitals, value by value
        Span<uint8_t> caseCount;  // how many of them each value has
        Span<uint32_t> caseBlock; // where the capitals of every 64th value begin, and the end
    };

    Span<int32_t> ids;
    Span<uint32_t> dates; // d as the comparison d > bound sees it
    Span<uint8_t> nulls;  // bit f: field f is null; FromEngine
    Span<int32_t> pz;     // p and z of each book
    Field fields[FieldCount];
    // A mapped copy's blocks, checked as they are first read; nothing for memory of our own and
    // for a copy checked whole.
    std::shared_ptr<const StoreBlocks> blocks;

    size_t bookCount() const { return ids.size(); }
    // Throws DamagedStore unless [p, p + n) is whole (see blocks).
    void need(const void *p, size_t n) const
    {
        if (blocks)
            blocks->need(p, n);
    }
    // Lets go of the mapped pages of the books at places [from, to) (none that the view does not
    // map from a file): a caller that goes through the books in ID order keeps only what it reads.
    void releaseBetween(size_t from, size_t to) const;

    // The places of the first `limit` books that match, in ID order. The patterns are UTF-8 as
    // the like takes them ("%" any run, "_" one character; empty: no condition); sinceUnix > 0
    // keeps the books with d greater than it; yoAsYe takes ё for е (platform::foldCase).
    // Throws DamagedStore.
    std::vector<size_t> find(const std::string (&patterns)[FieldCount], int32_t sinceUnix, size_t limit,
                             bool yoAsYe = false) const;

    // Appends the text of book i's field as the catalog holds it (UTF-8). Throws DamagedStore.
    void appendShown(int field, size_t i, std::string &out) const;
    // Whether book i's ID, marks, number and size are whole and appendShown can show every field
    // of it that is not null and not read from the engine (false: the copy is damaged there), for
    // a caller that must know before it prints anything.
    bool canShow(size_t i) const;
    // Where book i's capitals begin in casePos.
    uint32_t capitalsStart(int field, size_t i) const;
    // caseBlock made from the counts.
    static std::vector<uint32_t> capitalBlocks(const uint8_t *counts, size_t books);

private:
    struct Shown {
        const unsigned char *p, *end;   // the folded value
        const uint8_t *mark, *lastMark; // the places of its capitals
    };
    bool shownParts(int field, size_t i, Shown &parts) const;
};

// Lets go of the mapped pages behind a walk through the books in ID order, now and then: the
// system maps a file's cached pages up to 2 MB at a time, so rows from all over a copy would
// otherwise end with the whole copy in memory.
class PassedPages {
public:
    explicit PassedPages(const StoreView &view) : m_view(view) {}
    // The walk has come to book i.
    void passing(size_t i)
    {
        if (i >= m_from + Every) {
            m_view.releaseBetween(m_from, i);
            m_from = i;
        }
    }
    // The walk is over (one that let pages go lets go of the rest: it may begin again).
    void finish()
    {
        if (m_from > 0)
            m_view.releaseBetween(m_from, m_view.bookCount());
        m_from = 0;
    }

private:
    static constexpr size_t Every = 32768;
    const StoreView &m_view;
    size_t m_from = 0;
};

} // namespace modTools
