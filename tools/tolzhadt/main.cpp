// ToLzhAdt.exe: packs the books named by the export's list file into the LHA.ADT collection.
#include "collection.h"
#include "platform/tempfiles.h"
#include <QCoreApplication>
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
    // An interrupted run leaves the previous collection and no half-written one.
    platform::removeTempFilesOnSignals();
    return tolzhadt::RunConverter(args.at(1), stderr);
}
