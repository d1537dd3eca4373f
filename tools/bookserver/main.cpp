// The local book server: a library folder served over HTTP on 127.0.0.1, with injectable faults.
#include "library.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of a socket pair: onSignal writes to [1], the notifier in installStopSignals
// watches [0]. Global because a signal handler gets no context pointer; -1 until the pair exists.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls and allocation are not allowed, so it only calls write(),
// which is async-signal-safe. The event loop does the real work once the notifier sees the byte.
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// SIGTERM and SIGINT end the event loop, so the server closes its sockets and log file.
bool installStopSignals(QCoreApplication &app)
{
    // The pair comes before the handlers, so a signal right after sigaction finds valid
    // descriptors. A byte written before app.exec() waits in the socket and stops the loop as soon
    // as it starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    // Owned by app, so the lambda's reference to app stays valid as long as the notifier lives.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        // The byte has to be taken out: the notifier keeps firing while the descriptor has
        // something to read.
        char b;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &b, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

// Hands code back so that main can leave with return and its locals are still destroyed. main uses
// 1 when the demo or the signal setup fails, 2 for bad arguments or a library or log that does not
// open, 3 when listening fails.
int fail(const QString &message, int code)
{
    std::fprintf(stderr, "bookserver: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

// Either writes a demo library and exits, or loads a library, applies settings and faults, and
// serves until a signal ends the loop. The options are checked before listen(), so a bad one ends
// the program with no port opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bookserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a book library on 127.0.0.1 (see README.md)."));
    parser.addHelpOption();
    const QCommandLineOption library(QStringLiteral("library"), QStringLiteral("Library folder."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                  QStringLiteral("N"), QStringLiteral("8642"));
    const QCommandLineOption portionSize(QStringLiteral("portion-size"),
                                         QStringLiteral("Records per portion."), QStringLiteral("K"),
                                         QStringLiteral("1000"));
    const QCommandLineOption bildRequired(QStringLiteral("bild-required"),
                                          QStringLiteral("client-bild-required."), QStringLiteral("N"),
                                          QStringLiteral("26"));
    const QCommandLineOption lastBild(QStringLiteral("last-bild"), QStringLiteral("last-client-bild."),
                                      QStringLiteral("N"), QStringLiteral("26"));
    const QCommandLineOption lastBildUrl(QStringLiteral("last-bild-url"),
                                         QStringLiteral("last-client-bild/@url."), QStringLiteral("URL"));
    const QCommandLineOption updateUrl(QStringLiteral("update-url"),
                                       QStringLiteral("incremental-update-url template."),
                                       QStringLiteral("TEMPLATE"));
    const QCommandLineOption bookUrl(QStringLiteral("book-url"), QStringLiteral("get-book-url template."),
                                     QStringLiteral("TEMPLATE"));
    const QCommandLineOption nextUrl(QStringLiteral("next-url"), QStringLiteral("NEXT template ({CURSOR})."),
                                     QStringLiteral("TEMPLATE"));
    const QCommandLineOption logFile(QStringLiteral("log"), QStringLiteral("Append the request log to FILE."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption fault(
            QStringLiteral("fault"),
            QStringLiteral("Injected fault ENDPOINT:KIND[:VALUE[:COUNT]]; repeatable."),
            QStringLiteral("ENDPOINT:KIND[:VALUE[:COUNT]]"));
    const QCommandLineOption makeDemo(QStringLiteral("make-demo"),
                                      QStringLiteral("Write the demo library to DIR and exit."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption demoCount(QStringLiteral("demo-count"),
                                       QStringLiteral("Books in the demo library."), QStringLiteral("N"),
                                       QStringLiteral("3000"));
    const QCommandLineOption demoUntil(
            QStringLiteral("demo-until"),
            QStringLiteral("Latest record time of the demo library, seconds since 1970 (default: now)."),
            QStringLiteral("SECONDS"));
    parser.addOptions({library, port, portionSize, bildRequired, lastBild, lastBildUrl, updateUrl, bookUrl,
                       nextUrl, logFile, fault, makeDemo, demoCount, demoUntil});
    // Ends the process itself for --help and for unknown options.
    parser.process(app);

    QString error;
    // Comes before the --library check because writing a demo needs no library to serve.
    if (parser.isSet(makeDemo)) {
        bool ok = false;
        const int count = parser.value(demoCount).toInt(&ok);
        if (!ok || count < 1)
            return fail(QStringLiteral("--demo-count must be a positive number"), 2);
        qint64 until = QDateTime::currentSecsSinceEpoch();
        if (parser.isSet(demoUntil)) {
            until = parser.value(demoUntil).toLongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("--demo-until must be a number of seconds"), 2);
        }
        if (!makeDemoLibrary(parser.value(makeDemo), count, until, &error))
            return fail(error, 1);
        return 0;
    }
    if (!parser.isSet(library))
        return fail(QStringLiteral("--library DIR is required"), 2);

    ServerSettings settings;
    // Pairs each option with its ServerSettings key; /_ctl/set uses the same set(), so both ways
    // accept the same values. Only options present on the command line are passed on: otherwise
    // the value ServerSettings starts with stays, not the default text declared with the option.
    const std::pair<const QCommandLineOption *, const char *> keyed[] = {
            {&portionSize, "portion-size"},  {&bildRequired, "bild-required"}, {&lastBild, "last-bild"},
            {&lastBildUrl, "last-bild-url"}, {&updateUrl, "update-url"},       {&bookUrl, "book-url"},
            {&nextUrl, "next-url"}};
    for (const auto &[option, key] : keyed) {
        if (parser.isSet(*option) && !settings.set(QLatin1String(key), parser.value(*option)))
            return fail(QStringLiteral("bad value for --%1").arg(QLatin1String(key)), 2);
    }

    Library lib;
    if (!lib.load(parser.value(library), &error))
        return fail(error, 2);

    BookHttpServer server(lib, settings);
    // The text splits at every colon, so a value cannot contain one. "book:status:503 Busy:2"
    // gives book, status, "503 Busy" and 2; for "book:close", value(2) and value(3) give empty
    // strings, and makeFault takes an empty count as none given.
    for (const QString &faultText : parser.values(fault)) {
        const QStringList f = faultText.split(QLatin1Char(':'));
        Fault parsed;
        if (f.size() < 2 || f.size() > 4 || !isFaultEndpoint(f.at(0))
            || !makeFault(f.at(1), f.value(2), f.value(3), &parsed, &error))
            return fail(QStringLiteral("bad --fault %1 %2").arg(faultText, error), 2);
        server.setFault(f.at(0), parsed);
    }
    if (parser.isSet(logFile) && !server.setLogFile(parser.value(logFile), &error))
        return fail(QStringLiteral("cannot open the log: %1").arg(error), 2);

    bool okPort = false;
    // The upper bound keeps the quint16 cast below from wrapping: 65536 would turn into 0, which
    // means any free port.
    const uint wanted = parser.value(port).toUInt(&okPort);
    if (!okPort || wanted > 65535)
        return fail(QStringLiteral("bad --port"), 2);
    if (!installStopSignals(app))
        return fail(QStringLiteral("cannot install the signal handlers"), 1);
    if (!server.listen(quint16(wanted), &error))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(wanted).arg(error), 3);

    // server.port() is the port really bound, which matters with --port 0. The flush sends the
    // line out at once even into a pipe, so a program that starts the server can wait for it.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
