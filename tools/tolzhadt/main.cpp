// ToLzhAdt.exe: packs the books named by the export's list file into the LHA.ADT collection.
#include "collection.h"
#include "platform/tempfiles.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs(QStringLiteral("Использование: ToLzhAdt.exe LIST-FILE\n").toLocal8Bit().constData(),
                   stderr);
        return tolzhadt::Failed;
    }
    // An interrupted run leaves the previous collection and no half-written one; the partial
    // collections of runs killed outright go first, unless another copy is at work there.
    platform::removeTempFilesOnSignals();
    platform::useTempFolder(QFileInfo(args.at(1)).absolutePath(), platform::Leftovers::ConverterOnly);
    return tolzhadt::RunConverter(args.at(1), stderr);
}
