// The saved copy of a search store: one file beside the catalog, mapped into memory as it lies,
// so that a one-shot search pays neither the table's reading nor the file's.
#include "catalog/statement.h"
#include "searchstore/savedstore.h"
#include "searchstore/searchstore.h"
#include "searchstore/storefile.h"
#include <QFile>

namespace modTools {

QString SearchStore::savedPath(const QString &catalogPath)
{
    return QFile::decodeName(
            QByteArray::fromStdString(SavedStorePath(QFile::encodeName(catalogPath).toStdString())));
}

bool SearchStore::save(const QString &path) const
{
    return SaveStoreFile(m_view, m_stamp, EngineFileName(path).toStdString());
}

std::shared_ptr<const SearchStore> SearchStore::mapSaved(const QString &path)
{
    const std::shared_ptr<const MappedFile> file = MappedFile::map(EngineFileName(path).toStdString());
    if (!file)
        return nullptr;
    auto store = std::make_shared<SearchStore>();
    // The store may serve many searches: every offset is checked once, here.
    if (!ViewSavedStore(file->data(), file->size(), store->m_view, store->m_stamp, true, true)
        || !CheckSavedStore(store->m_view))
        return nullptr;
    store->m_keep = file;
    return store;
}

} // namespace modTools
