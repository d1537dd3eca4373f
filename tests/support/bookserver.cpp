/*
 * Starts the local book server as a child process and steers it over HTTP. A constructor prepares
 * or takes a library folder, start launches the program and learns its port from the first line of
 * output, and control then carries the requests that set faults, change values or read the log.
 * Failures in the constructor are not thrown: they leave the port at 0 and a text in m_error, so a
 * caller must check isRunning before using the server. The destructor stops the child.
 */
#include "bookserver.h"
#include "library.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Applies twice in start, once to launching the process and once to waiting for its port line, so
// a start can take up to twice this long.
constexpr int kStartTimeoutMs = 15000;
constexpr int kControlTimeoutMs = 10000;

// Encodes characters such as '&', '=' and the space, which would otherwise split the query or end
// the request line. "503 Service Unavailable" becomes "503%20Service%20Unavailable".
QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

bool writeTestLibrary(const QString &dir, const QList<TestBook> &books)
{
    if (!QDir().mkpath(dir + QStringLiteral("/books")))
        return false;
    QByteArray tsv;
    for (const TestBook &b : books) {
        tsv += QByteArray::number(b.id) + '\t' + escapeField(b.author) + '\t' + escapeField(b.title) + '\t'
                + escapeField(b.series) + '\t' + QByteArray::number(b.number) + '\t'
                + QByteArray::number(b.time) + '\t' + QByteArray::number(b.size) + '\n';
        const QString textPath = dir + QStringLiteral("/books/%1.txt").arg(b.id);
        if (b.text) {
            QFile f(textPath);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*b.text) != b.text->size())
                return false;
        } else {
            // Removes a text left by an earlier call on the same folder, so a book that has lost
            // its text does not keep the old one.
            QFile::remove(textPath);
        }
    }
    QFile f(dir + QStringLiteral("/catalog.tsv"));
    // The data is buffered, so write alone can succeed before anything reaches the disk. The flush
    // makes such a late error count in the result.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(tsv) == tsv.size() && f.flush();
}

BookServer::BookServer(const QString &libraryDir, const QStringList &extraArgs) : m_libraryDir(libraryDir)
{
    start(extraArgs);
}

// The initializers rely on m_ownLibrary being declared before m_libraryDir in the class, since
// members are initialized in that order and the path comes from the temporary folder.
BookServer::BookServer(const QList<TestBook> &books, const QStringList &extraArgs)
    : m_ownLibrary(std::make_unique<QTemporaryDir>()), m_libraryDir(m_ownLibrary->path())
{
    if (!m_ownLibrary->isValid() || !writeTestLibrary(m_libraryDir, books)) {
        m_error = QStringLiteral("cannot write the test library into %1").arg(m_libraryDir);
        return;
    }
    start(extraArgs);
}

void BookServer::start(const QStringList &extraArgs)
{
    const QString program = qEnvironmentVariable("DZ_BOOKSERVER");
    if (program.isEmpty()) {
        m_error = QStringLiteral("DZ_BOOKSERVER is not set");
        return;
    }
    m_process.setProgram(program);
    // Port 0 lets the system pick a free port, so several tests can run side by side. The extra
    // arguments come last.
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--library"), m_libraryDir}
                           + extraArgs);
    // The server's error output goes straight to that of the test, while its standard output stays
    // readable here for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return;
    }
    const QByteArray prefix = "listening on 127.0.0.1:";
    QByteArray line;
    // One deadline covers all passes of the loop: each wait gets only the time that is left.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        line = m_process.readLine();
    }
    if (!line.startsWith(prefix)) {
        m_process.waitForFinished(1000);
        m_error = QStringLiteral("the book server did not start (%1)").arg(QString::fromUtf8(line.trimmed()));
        return;
    }
    m_port = quint16(line.mid(prefix.size()).trimmed().toUInt());
}

// Asks the process to end, waits up to five seconds, then kills it. This runs before the members
// are destroyed, so the temporary library folder still exists while the server shuts down.
BookServer::~BookServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Checks the process as well as the port, so a server that has ended after a good start no longer
// counts as running.
bool BookServer::isRunning() const
{
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString BookServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

// The request asks for the connection to be closed, so the end of the answer is the end of the
// stream and no length has to be parsed. Each blocking step has a time limit, and failure at any
// of them gives nullopt.
std::optional<QByteArray> BookServer::control(const QString &pathAndQuery)
{
    if (!isRunning())
        return std::nullopt;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kControlTimeoutMs))
        return std::nullopt;
    socket.write("GET " + pathAndQuery.toUtf8()
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    if (!socket.waitForBytesWritten(kControlTimeoutMs))
        return std::nullopt;
    QByteArray reply;
    QDeadlineTimer deadline(kControlTimeoutMs);
    // The server closes the connection after its answer.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, when the loop has already ended.
    reply += socket.readAll();
    const int headEnd = reply.indexOf("\r\n\r\n");
    if (headEnd < 0 || !reply.startsWith("HTTP/1.1 200 "))
        return std::nullopt;
    return reply.mid(headEnd + 4);
}

bool BookServer::setFault(const QString &endpoint, const QString &kind, int count, const QString &value)
{
    // Joined, not arg()-ed: an encoded value such as "%2A" would be taken for a placeholder.
    return control(QStringLiteral("/_ctl/fault?endpoint=") + queryValue(endpoint) + QStringLiteral("&kind=")
                   + queryValue(kind) + QStringLiteral("&count=") + QString::number(count)
                   + QStringLiteral("&value=") + queryValue(value))
            .has_value();
}

bool BookServer::clearFaults()
{
    return control(QStringLiteral("/_ctl/clear")).has_value();
}

// A failed control request also gives an empty list, so an empty result alone does not prove that
// no requests came. The time is cut off: "<time> GET /a?b=1" becomes "GET /a?b=1".
QStringList BookServer::requestLog()
{
    const auto body = control(QStringLiteral("/_ctl/log"));
    QStringList out;
    if (!body)
        return out;
    // Each line: "<time> <method> <target>".
    for (const QString &line : QString::fromUtf8(*body).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.append(line.section(QLatin1Char(' '), 1));
    return out;
}

bool BookServer::clearLog()
{
    return control(QStringLiteral("/_ctl/clearlog")).has_value();
}

bool BookServer::set(const QString &key, const QString &value)
{
    return control(QStringLiteral("/_ctl/set?key=") + queryValue(key) + QStringLiteral("&value=")
                   + queryValue(value))
            .has_value();
}

bool BookServer::reload()
{
    return control(QStringLiteral("/_ctl/reload")).has_value();
}
