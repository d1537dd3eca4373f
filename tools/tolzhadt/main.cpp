// ToLzhAdt.exe: packs the books named by the export's list file into the LHA.ADT collection.
#include "collection.h"
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ToLzhAdt.exe LIST-FILE\n");
        return tolzhadt::Failed;
    }
    return tolzhadt::RunConverter(args.at(1), stderr);
}
