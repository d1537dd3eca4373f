#pragma once
#include <QString>
#include <QTemporaryDir>

// A temporary program folder for one test: the executable's folder and the settings file
// point into it, and are restored when it goes.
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
