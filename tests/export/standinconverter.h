#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

// A stand-in for the outside converter: a shell script named ToLzhAdt.exe in the program folder,
// started for real, that records its arguments, its working folder and the list file it was
// handed. The records are moved into place last, so a reader never sees half of them.
class StandInConverter {
public:
    struct Run {
        bool happened = false;
        QStringList arguments;
        QString workingDir; // physical path
        QByteArray list;    // the list file's bytes as the converter read them
    };

    explicit StandInConverter(const QString &programDir) : m_dir(programDir) {}

    QString path() const { return m_dir + QStringLiteral("/ToLzhAdt.exe"); }
    bool install(QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                         | QFileDevice::ExeOwner) const;
    // Waits for the next run and forgets its records, so a later run can be told apart.
    Run waitForRun(int timeoutMs = 20000) const;
    bool hasRun() const;

private:
    QString argsRecord() const { return m_dir + QStringLiteral("/converter.args"); }
    QString listRecord() const { return m_dir + QStringLiteral("/converter.list"); }
    QString m_dir;
};
