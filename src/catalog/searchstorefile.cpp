// The saved copy of a search store: one file beside the catalog, mapped into memory as it lies,
// so that a one-shot search pays neither the table's reading nor the file's.
#include "catalog/searchstore.h"
#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <limits>

namespace modTools {

namespace {

constexpr char Magic[8] = {'D', 'Z', 'S', 'T', 'O', 'R', 'E', '1'};

struct Header {
    char magic[8];
    quint64 books;
    quint64 bytes[SearchStore::FieldCount];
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
    for (int f = 0; f < FieldCount; ++f)
        h.bytes[f] = m_fields[f].bytes.size();
    h.generation = m_stamp.generation;
    const QByteArray id = m_stamp.catalogId.toUtf8();
    if (id.size() >= qsizetype(sizeof h.catalogId))
        return false;
    std::memcpy(h.catalogId, id.constData(), size_t(id.size()));

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    bool ok = writeAligned(f, &h, sizeof h) && writeAligned(f, m_ids.data(), m_ids.size() * sizeof(qint32))
              && writeAligned(f, m_dates.data(), m_dates.size() * sizeof(qint64))
              && writeAligned(f, m_nulls.data(), m_nulls.size());
    for (int i = 0; ok && i < FieldCount; ++i)
        ok = writeAligned(f, m_fields[i].begin.data(), m_fields[i].begin.size() * sizeof(uint32_t))
             && writeAligned(f, m_fields[i].bytes.data(), m_fields[i].bytes.size());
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
    for (quint64 b : h.bytes)
        if (b == 0 || b > std::numeric_limits<uint32_t>::max())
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
    const auto *ids = reinterpret_cast<const qint32 *>(part(h.books * sizeof(qint32)));
    const auto *dates = reinterpret_cast<const qint64 *>(part(h.books * sizeof(qint64)));
    const auto *nulls = reinterpret_cast<const uint8_t *>(part(h.books));
    Span<char> bytes[FieldCount];
    Span<uint32_t> begins[FieldCount];
    for (int f = 0; f < FieldCount; ++f) {
        begins[f].ptr = reinterpret_cast<const uint32_t *>(part((h.books + 1) * sizeof(uint32_t)));
        begins[f].count = size_t(h.books + 1);
        bytes[f].ptr = reinterpret_cast<const char *>(part(h.bytes[f]));
        bytes[f].count = size_t(h.bytes[f]);
    }
    if (!fits || at != size)
        return nullptr;
    // A damaged copy must not lead a search outside the buffers.
    for (int f = 0; f < FieldCount; ++f) {
        const Span<uint32_t> &b = begins[f];
        if (b[0] < 1 || b[h.books] != bytes[f].count)
            return nullptr;
        for (size_t i = 0; i < size_t(h.books); ++i)
            if (b[i + 1] <= b[i])
                return nullptr;
    }
    CatalogStamp stamp;
    stamp.catalogId = QString::fromUtf8(h.catalogId);
    stamp.generation = h.generation;
    return overMemory(file, stamp, {ids, size_t(h.books)}, {dates, size_t(h.books)}, {nulls, size_t(h.books)},
                      bytes, begins);
}

} // namespace modTools
