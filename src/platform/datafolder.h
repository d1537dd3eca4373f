#pragma once
#include "platform/dataplace.h"
#include <QString>

// Where the catalog (tolvar.mdb) and the BOOKS folder live. Every part asks here.
namespace platform {

DataPlace dataPlace();
// The folder of the catalog and of BOOKS, without a final separator.
QString dataDir();
// The user's own data folder of the program: ~/.local/share/DoradoZuduzoApp on Linux; empty
// where the system names none (then dataDir() stays with the executable's folder).
QString userDataDir();

// --data DIR: the catalog and BOOKS in dir for this run; empty returns to the rule.
void setChosenDataDir(const QString &dir);

} // namespace platform
