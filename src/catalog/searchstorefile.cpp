// The saved copy of a search store: one file beside the catalog, mapped into memory as it lies,
// so that a one-shot search pays neither the table's reading nor the file's.
#include "catalog/searchstore.h"
#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <limits>

namespace modTools {

namespace {

constexpr char Magic[8] = {'D', 'Z', 'S', 'T', 'O', 'R', 'E', '3'};

struct Header {
    char magic[8];
    quint64 books;
    quint64 bytes[SearchStore::FieldCount];
    quint64 capitals[SearchStore::FieldCount];
    qint64 generation;
    char catalogId[64];
};

constexpr quint64 aligned(quint64 n)
{
    return (n + 7) & ~quint64(7);
}

bool writeAligned(QSaveFile &f, const void *data, quint64 size)
{
    static const char zeros[8] = {};
    return f.write(static_cast<const char *>(data), qint64(size)) == qint64(size)
            && f.write(zeros, qint64(aligned(size) - size)) == qint64(aligned(size) - size);
}

} // namespace

QString SearchStore::savedPath(const QString &catalogPath)
{
    return catalogPath + QStringLiteral(".search");
}

bool SearchStore::save(const QString &path) const
{
    Header h{};
    std::memcpy(h.magic, Magic, sizeof Magic);
    h.books = m_ids.size();
    for (int f = 0; f < FieldCount; ++f) {
        h.bytes[f] = m_fields[f].bytes.size();
        h.capitals[f] = m_fields[f].casePos.size();
    }
    h.generation = m_stamp.generation;
    const QByteArray id = m_stamp.catalogId.toUtf8();
    if (id.size() >= qsizetype(sizeof h.catalogId))
        return false;
    std::memcpy(h.catalogId, id.constData(), size_t(id.size()));

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    bool ok = writeAligned(f, &h, sizeof h) && writeAligned(f, m_ids.data(), m_ids.size() * sizeof(qint32))
            && writeAligned(f, m_dates.data(), m_dates.size() * sizeof(quint32))
            && writeAligned(f, m_nulls.data(), m_nulls.size())
            && writeAligned(f, m_pz.data(), m_pz.size() * sizeof(qint32));
    for (int i = 0; ok && i < FieldCount; ++i)
        ok = writeAligned(f, m_fields[i].begin.data(), m_fields[i].begin.size() * sizeof(uint32_t))
                && writeAligned(f, m_fields[i].bytes.data(), m_fields[i].bytes.size())
                && writeAligned(f, m_fields[i].caseCount.data(), m_fields[i].caseCount.size())
                && writeAligned(f, m_fields[i].casePos.data(), m_fields[i].casePos.size());
    return ok && f.commit();
}

std::shared_ptr<const SearchStore> SearchStore::mapSaved(const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    const quint64 size = quint64(file->size());
    if (size < sizeof(Header))
        return nullptr;
    const uchar *base = file->map(0, qint64(size));
    if (!base)
        return nullptr;
    Header h;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, Magic, sizeof Magic) != 0 || h.books > (quint64(1) << 31)
        || h.catalogId[sizeof h.catalogId - 1] != 0)
        return nullptr;
    for (int f = 0; f < FieldCount; ++f)
        if (h.bytes[f] == 0 || h.bytes[f] > std::numeric_limits<uint32_t>::max()
            || h.capitals[f] > std::numeric_limits<uint32_t>::max())
            return nullptr;

    // Where each part lies, every one of them inside the file.
    quint64 at = aligned(sizeof h);
    bool fits = true;
    const auto part = [&](quint64 length) {
        const quint64 begin = at;
        at += aligned(length);
        fits = fits && at <= size;
        return base + begin;
    };
    auto store = std::make_shared<SearchStore>();
    const size_t books = size_t(h.books);
    store->m_ids = {reinterpret_cast<const qint32 *>(part(h.books * sizeof(qint32))), books};
    store->m_dates = {reinterpret_cast<const quint32 *>(part(h.books * sizeof(quint32))), books};
    store->m_nulls = {reinterpret_cast<const uint8_t *>(part(h.books)), books};
    store->m_pz = {reinterpret_cast<const qint32 *>(part(2 * h.books * sizeof(qint32))), 2 * books};
    for (int f = 0; f < FieldCount; ++f) {
        Field &field = store->m_fields[f];
        field.begin = {reinterpret_cast<const uint32_t *>(part((h.books + 1) * sizeof(uint32_t))), books + 1};
        field.bytes = {reinterpret_cast<const char *>(part(h.bytes[f])), size_t(h.bytes[f])};
        field.caseCount = {reinterpret_cast<const uint8_t *>(part(h.books)), books};
        field.casePos = {reinterpret_cast<const uint8_t *>(part(h.capitals[f])), size_t(h.capitals[f])};
    }
    if (!fits || at != size)
        return nullptr;
    // A damaged copy must not lead a search outside the buffers.
    struct Mapped {
        std::shared_ptr<QFile> file;
        std::vector<uint32_t> blocks[FieldCount]; // made here, not kept in the file
    };
    auto mapped = std::make_shared<Mapped>();
    mapped->file = file;
    for (int f = 0; f < FieldCount; ++f) {
        Field &field = store->m_fields[f];
        if (field.begin[0] < 1 || field.begin[books] != field.bytes.size())
            return nullptr;
        bool ascending = true; // one test at the end: the loop has no branch
        for (size_t i = 0; i < books; ++i)
            ascending &= field.begin[i + 1] > field.begin[i];
        if (!ascending)
            return nullptr;
        mapped->blocks[f] = capitalBlocks(field.caseCount.data(), books);
        if (mapped->blocks[f].back() != field.casePos.size())
            return nullptr;
        field.caseBlock = {mapped->blocks[f].data(), mapped->blocks[f].size()};
    }
    store->m_stamp.catalogId = QString::fromUtf8(h.catalogId);
    store->m_stamp.generation = h.generation;
    store->m_keep = mapped;
    return store;
}

} // namespace modTools
