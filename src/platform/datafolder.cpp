#include "platform/datafolder.h"
#include "platform/context.h"
#include "platform/system.h"
#include <QFile>
#if defined(Q_OS_WIN)
#include <QStandardPaths>
#endif

namespace platform {

namespace {

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromLocal(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

DataPlace dataPlace()
{
    return chooseDataPlace(dataFolderFacts(local(exeDir()), !context().chosenDataDir.isEmpty()));
}

QString dataDir()
{
    return fromLocal(dataFolder(local(context().chosenDataDir), local(exeDir()), local(userDataDir())));
}

QString userDataDir()
{
#if defined(Q_OS_WIN)
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    while (base.size() > 1 && (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\'))))
        base.chop(1);
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + QLatin1String(UserDataFolderName);
#else
    return fromLocal(userDataFolder());
#endif
}

void setChosenDataDir(const QString &dir)
{
    context().chosenDataDir = fromLocal(chosenDataFolder(local(dir)));
}

} // namespace platform
