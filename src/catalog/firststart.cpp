#include "catalog/firststart.h"
#include "catalog/catalog.h"
#include "catalog/catalogschema.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include <QDir>
#include <QFileInfo>

namespace modTools {

namespace {

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a symlink and is false for a dangling one, which still occupies the name.
    return info.exists() || info.isSymLink();
}

} // namespace

bool CreateMissingCatalog()
{
    static const QString source = QStringLiteral("CreateMissingCatalog");
    if (platform::dataPlace() == platform::DataPlace::Portable)
        return false;
    const QString dir = platform::dataDir();
    const QString path = CatalogPath();
    if (path != dir + QStringLiteral("/tolvar.mdb") || entryExists(path))
        return false;
    if (!QDir().mkpath(dir))
        throw AppError(
                0, source,
                QStringLiteral("Не удалось создать папку данных %1").arg(QDir::toNativeSeparators(dir)));
    QString error;
    // Another copy starting at the same moment may have made it meanwhile: that one is kept.
    if (createCatalogFile(path, &error))
        return true;
    if (!entryExists(path))
        throw AppError(0, source,
                       QStringLiteral("Не удалось создать каталог %1: %2")
                               .arg(QDir::toNativeSeparators(path), error));
    return false;
}

} // namespace modTools
