#pragma once
#include "bookfiles/testhooks.h"
#include "platform/testhooks.h"
#include "searchstore/testhooks.h"
#include "session/testhooks.h"
#include "settings/testhooks.h"
#include <QString>
#include <QTemporaryDir>

// Every process-wide state of the program back to a new program's, highest layer first, each
// by its own reset: the options (the window's catalog server stopped), the session's state
// (selection list, off-line flag, server configuration, install ID, addresses), the catalog's
// (the search store's worker stopped, --catalog, ё as е), the book files' place, the network
// manager and the program context (paths, limits, services). The settings file stays where it
// points.
void resetProcessState();

// A temporary program folder for one test: the executable's folder and the settings file
// point into it. When it goes, the process-wide state is reset (resetProcessState), whatever
// the test changed.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString dir() const { return m_dir.path(); }
    QString booksDir() const { return m_dir.path() + QStringLiteral("/BOOKS"); }
    QString catalogPath() const { return m_dir.path() + QStringLiteral("/tolvar.mdb"); }

private:
    QTemporaryDir m_dir;
};
