// The saved copy of a search store: one file beside the catalog, mapped into memory as it lies,
// so that a one-shot search pays neither the table's reading nor the file's.
#include "catalog/savedstore.h"
#include "catalog/searchstore.h"
#include <QFile>
#include <QSaveFile>

namespace modTools {

QString SearchStore::savedPath(const QString &catalogPath)
{
    return catalogPath + QStringLiteral(".search");
}

bool SearchStore::save(const QString &path) const
{
    std::vector<unsigned char> header;
    std::vector<SavedPart> parts;
    if (!SavedStoreParts(m_view, m_stamp, header, parts))
        return false;
    parts.insert(parts.begin(), {header.data(), header.size()});

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    static const char zeros[8] = {};
    for (const SavedPart &part : parts) {
        const qint64 size = qint64(part.size);
        const qint64 padding = (8 - size % 8) % 8;
        if (f.write(static_cast<const char *>(part.data), size) != size || f.write(zeros, padding) != padding)
            return false;
    }
    return f.commit();
}

std::shared_ptr<const SearchStore> SearchStore::mapSaved(const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    const qint64 size = file->size();
    const uchar *base = size > 0 ? file->map(0, size) : nullptr;
    if (!base)
        return nullptr;
    auto store = std::make_shared<SearchStore>();
    // The store may serve many searches: every offset is checked once, here.
    if (!ViewSavedStore(base, quint64(size), store->m_view, store->m_stamp, true, true)
        || !CheckSavedStore(store->m_view))
        return nullptr;
    store->m_keep = file;
    return store;
}

} // namespace modTools
