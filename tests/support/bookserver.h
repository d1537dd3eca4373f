#pragma once
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// One book of a test library. Absent author, title or series are left out of the update
// portions; a book without text gets one made up by the server.
struct TestBook {
    qint32 id = 0;
    std::optional<QString> author;
    std::optional<QString> title;
    std::optional<QString> series;
    qint64 number = 0;
    qint64 time = 0;
    qint64 size = 0;
    std::optional<QByteArray> text;
};

// Writes dir/catalog.tsv (and dir/books/<ID>.txt for the books with a text); false on failure.
bool writeTestLibrary(const QString &dir, const QList<TestBook> &books);

// The local book server ($DZ_BOOKSERVER) as a child process on a free port of 127.0.0.1.
//
// The control calls (setFault, clearFaults, requestLog, clearLog, set, reload) use a blocking
// socket and never run the caller's event loop, so they are safe inside GUI tests and message-box
// responders. They return false (or an empty log) when the server did not answer with 200.
//
// Fault endpoints: "config", "update", "book", "*". Kinds and values:
//   status (value: code, optionally followed by " reason"), close, notarchive, truncate (value:
//   bytes sent of the body, default half; Content-Length still announces the whole body),
//   wrongname (value: the entry's name, default "book<ID>.txt"), badxml, delay (value: ms),
//   extra (value: a count of entries extra1.txt ..., or names separated by "|", after the book's),
//   silent (never answered), drip (value: ms per byte of the body, default 1000),
//   huge (value: MiB of body, default 200), nextloop (NEXT is the request's own address),
//   empty (a portion without records with a new NEXT every time), redirect (value: the Location
//   of a 302 answer), gzip (value: MiB, default 64; the normal answer padded with spaces to that
//   size, sent gzip-compressed with Content-Encoding: gzip).
// count = -1 keeps the fault until it is cleared.
// Keys of set(): bild-required, last-bild, last-bild-url, update-url, book-url, next-url,
// portion-size; templates may use {HOST} for http://127.0.0.1:<port>.
class BookServer {
public:
    // Serves libraryDir; extraArgs go to the command line as they are.
    explicit BookServer(const QString &libraryDir, const QStringList &extraArgs = {});
    // Serves these books from a library folder of its own.
    explicit BookServer(const QList<TestBook> &books, const QStringList &extraArgs = {});
    // Sends SIGTERM and waits for the end.
    ~BookServer();

    BookServer(const BookServer &) = delete;
    BookServer &operator=(const BookServer &) = delete;

    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>/"
    QString libraryDir() const { return m_libraryDir; }
    QString errorString() const { return m_error; }

    bool setFault(const QString &endpoint, const QString &kind, int count = -1, const QString &value = {});
    bool clearFaults();
    // "GET <path?query>" per request in the order they came; control requests are not logged.
    QStringList requestLog();
    bool clearLog();
    bool set(const QString &key, const QString &value);
    // Rereads the library folder (after writeTestLibrary on libraryDir(), say).
    bool reload();

    // One blocking control request; the body when the status is 200, else nullopt.
    std::optional<QByteArray> control(const QString &pathAndQuery);

private:
    void start(const QStringList &extraArgs);

    std::unique_ptr<QTemporaryDir> m_ownLibrary; // only for the constructor with a book list
    QString m_libraryDir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
