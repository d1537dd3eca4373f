#include "benchtiming.h"
#include "catalog/catalog.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/testhooks.h"
#include "searchstore/searchbooks.h"
#include "syntheticcatalog.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

void die(const QString &message)
{
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\n", qPrintable(program.isEmpty() ? QStringLiteral("benchmark") : program),
                 qPrintable(message));
    std::exit(1);
}

// Takes the samples by value, so sorting leaves the caller's order alone. An even count averages
// the middle two: 4, 1, 3, 2 gives 2.5.
double median(QVector<double> samples)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples.at(n / 2) : (samples.at(n / 2 - 1) + samples.at(n / 2)) / 2;
}

void report(const QString &what, const QVector<double> &samples, int width)
{
    std::printf("%-*s median %9.2f ms   min %9.2f ms   (%lld runs)\n", width, qPrintable(what),
                median(samples), samples.isEmpty() ? 0.0 : *std::min_element(samples.begin(), samples.end()),
                qlonglong(samples.size()));
    std::fflush(stdout);
}

// Has to run before the application object is created, since Qt picks its platform plugin then. A
// value already in the environment wins.
void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QVector<NamedSearch> worstSearches()
{
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    const auto w = [](const char *label, const QString &a, const QString &t, const QString &sr,
                      qint32 since) {
        return NamedSearch{QStringLiteral("worst: ") + QString::fromUtf8(label), Search{a, t, sr, since}};
    };
    return {w("author *а*е*и*о*у*", s("*а*е*и*о*у*"), {}, {}, 0),
            w("author *ов* + title *zz*", s("*ов*"), s("*zz*"), {}, 0),
            w("title *а*а*а*а*а*а*", {}, s("*а*а*а*а*а*а*"), {}, 0),
            w("title *о*е*а*и*н*т*", {}, s("*о*е*а*и*н*т*"), {}, 0),
            w("author *е*е*е*е*", s("*е*е*е*е*"), {}, {}, 0),
            w("author *ов*ёв* + title *ост*гн*", s("*ов*ёв*"), s("*ост*гн*"), {}, 0),
            w("author *ин* + title *и* + series *ζ*", s("*ин*"), s("*и*"), s("*ζ*"), 0),
            w("title *ов* + series *zz*", {}, s("*ов*"), s("*zz*"), 0),
            w("author *а* + title *о* + series *е*", s("*а*"), s("*о*"), s("*е*"), 0),
            w("author *о* + title *і*", s("*о*"), s("*і*"), {}, 0),
            w("date 2026-12-01 + title *о*", {}, s("*о*"), {}, modTools::DateToUnix(QDate(2026, 12, 1))),
            w("date 2010-01-01 + author *я*ю*", s("*я*ю*"), {}, {}, modTools::DateToUnix(QDate(2010, 1, 1))),
            w("title *XIV*", {}, s("*XIV*"), {}, 0),
            w("author _* + title *_ё_*", s("_*"), s("*_ё_*"), {}, 0)};
}

QStringList cliSearchArgs(const QString &catalog, const QString &books, const Search &s)
{
    QStringList args{QStringLiteral("search"), QStringLiteral("--catalog"), catalog,
                     QStringLiteral("--books"), books};
    if (!s.author.isEmpty())
        args << QStringLiteral("--author") << s.author;
    if (!s.title.isEmpty())
        args << QStringLiteral("--title") << s.title;
    if (!s.series.isEmpty())
        args << QStringLiteral("--series") << s.series;
    if (s.since > 0)
        args << QStringLiteral("--since") << modTools::UnixToDateTime(s.since).date().toString(Qt::ISODate);
    if (s.yoAsYe)
        args << QStringLiteral("--yo-as-ye");
    return args;
}

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

CatalogRun prepareCatalog(QCoreApplication &app, const QString &runsHelp, int defaultRuns)
{
    QCommandLineParser parser;
    const QCommandLineOption catalogOpt(
            QStringLiteral("catalog"), QStringLiteral("catalog file; generated when missing"),
            QStringLiteral("FILE"),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-tolvar.mdb")));
    const QCommandLineOption booksOpt(QStringLiteral("books"), QStringLiteral("books in a generated catalog"),
                                      QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), runsHelp, QStringLiteral("K"),
                                     QString::number(defaultRuns));
    const QCommandLineOption yoOpt(QStringLiteral("yo-as-ye"), QStringLiteral("searches take ё for е"));
    const QCommandLineOption typeOpt(QStringLiteral("as-you-type"),
                                     QStringLiteral("the window searches as the user types"));
    parser.addOptions({catalogOpt, booksOpt, runsOpt, yoOpt, typeOpt});
    parser.addHelpOption();
    parser.process(app);

    CatalogRun run;
    run.catalog = parser.value(catalogOpt);
    run.runs = qMax(1, parser.value(runsOpt).toInt());
    run.yoAsYe = parser.isSet(yoOpt);
    run.asYouType = parser.isSet(typeOpt);
    modTools::SetSearchYoAsYe(run.yoAsYe);
    if (!QFileInfo::exists(run.catalog)) {
        SyntheticCatalogOptions o;
        o.books = parser.value(booksOpt).toInt();
        std::printf("generating %d books into %s ...\n", o.books, qPrintable(run.catalog));
        std::fflush(stdout);
        QString error;
        run.generatedMs = timeMs([&] {
            if (!generateSyntheticCatalog(run.catalog, o, &error))
                die(error);
        });
    }
    modTools::SetCatalogPathOverride(run.catalog);
    return run;
}

ScratchProgram::ScratchProgram()
{
    if (!m_dir.isValid())
        die(QStringLiteral("no temporary folder"));
    platform::setExeDirForTesting(m_dir.path());
    setSettingsFileForTesting(m_dir.filePath(QStringLiteral("settings.ini")));
    // No one is there to answer a message box, so any message ends the run instead of blocking it.
    setMsgBoxHandler([](const QString &text, int, const QString &) -> int {
        die(QStringLiteral("unexpected message: ") + text);
    });
}

// An empty path withdraws the folder override, as m_dir is about to be removed.
ScratchProgram::~ScratchProgram()
{
    platform::setExeDirForTesting(QString());
}

} // namespace bench
