// mkcatalog <path>: makes a new, empty catalog file; an existing file is never touched.
#include "catalogschema.h"
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mkcatalog <path of the new catalog file>\n");
        return 2;
    }
    QString error;
    if (!createCatalogFile(args.at(1), &error)) {
        std::fprintf(stderr, "mkcatalog: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
