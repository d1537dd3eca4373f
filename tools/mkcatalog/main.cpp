// mkcatalog <path>: makes a new, empty catalog file; an existing file is never touched.
#include "catalog/catalogschema.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        // Installed as doradozuduzo-mkcatalog, in a build mkcatalog.
        const QString name = QFileInfo(args.value(0, QStringLiteral("mkcatalog"))).fileName();
        std::fputs(QStringLiteral("Использование: %1 FILE\n"
                                  "Создаёт новый пустой файл каталога FILE; существующий файл не трогает.\n")
                           .arg(name)
                           .toLocal8Bit()
                           .constData(),
                   stderr);
        return 2;
    }
    QString error;
    if (!createCatalogFile(args.at(1), &error)) {
        std::fprintf(stderr, "mkcatalog: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
