#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

// One running window per user and data folder. The first start holds a lock file and listens
// on a local socket, both named for the folder in the user's runtime folder; a later start
// with the same folder asks it to come to the front and ends. The lock names its process, so
// the lock of a copy that crashed is taken over by the next start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum Outcome {
        First,  // this copy holds the folder: it runs and answers later starts
        Handed, // a running copy was asked to come to the front: this one ends
        Beside, // the running copy did not answer (or nothing could be locked): run anyway
    };

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or hands the start to its holder; waits at most waitMs for an answer.
    Outcome claim(int waitMs = 10000);

    // The socket's name for the folder (a path on Unix, a pipe name on Windows).
    static QString serverName(const QString &dataFolder);
    // What a later start sends, and the holder's answer.
    static QByteArray request();
    static QByteArray answer();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool listen();
    void answerConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
