/*
 * Finds the data folder by gathering facts from the disk and the context, letting chooseDataPlace
 * decide, and turning its answer into a path. Nothing is cached: each call looks again, so the
 * answer can change during a run, for example once a catalog appears beside the executable.
 */
#include "platform/datafolder.h"
#include "platform/context.h"
#include "platform/system.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

QString withoutFinalSeparator(QString dir)
{
    // Stops at one character so that the root "/" survives; "/a//" becomes "/a".
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return dir;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the second test makes such a link
    // count as an entry too.
    return info.exists() || info.isSymLink();
}

DataFolderFacts gatherFacts()
{
    const QString exe = exeDir();
    DataFolderFacts facts;
    facts.chosen = !context().chosenDataDir.isEmpty();
    facts.catalogBesideExe = entryExists(exe + QStringLiteral("/tolvar.mdb"));
    facts.installedLayout = QFileInfo::exists(exe + QLatin1Char('/') + QLatin1String(installedMarker()));
    facts.exeDirWritable = QFileInfo(exe).isWritable();
    return facts;
}

} // namespace

DataPlace dataPlace()
{
    return chooseDataPlace(gatherFacts());
}

QString dataDir()
{
    switch (dataPlace()) {
    case DataPlace::Chosen:
        return context().chosenDataDir;
    case DataPlace::Portable:
        return exeDir();
    case DataPlace::User:
        break;
    }
    const QString user = userDataDir();
    // Without a home folder there is no user's data folder: the executable's is all there is.
    return user.isEmpty() ? exeDir() : user;
}

QString userDataDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    // The settings' application name, so data and settings carry one name.
    return withoutFinalSeparator(base) + QLatin1Char('/') + QLatin1String(UserDataFolderName);
}

void setChosenDataDir(const QString &dir)
{
    // A relative folder is fixed against the current directory now, so a later change of directory
    // doesn't move the data. Empty is kept apart because QDir would take it for the current
    // directory.
    context().chosenDataDir =
            dir.isEmpty() ? QString() : withoutFinalSeparator(QDir::cleanPath(QDir(dir).absolutePath()));
}

} // namespace platform
