#pragma once
#include <QString>
#include <QTemporaryDir>

// A temporary program folder for one test: the executable's folder and the settings file
// point into it. When it goes, the program context (paths, addresses, limits, services) is
// reset to its defaults, whatever the test changed.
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
