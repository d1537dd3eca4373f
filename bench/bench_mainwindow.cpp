// dz_bench_mainwindow: the main window's result list at its largest, 4096 rows, on the large
// synthetic catalog: the whole search as the user starts it, the engine's share of it, the first
// paint, a sort by a column and the selection applied to every row.
//
//     dz_bench_mainwindow [--catalog FILE] [--books N] [--runs K]
//
// Without --catalog the synthetic catalog is made beside the program (once; later runs reuse it).
#include "catalog/catalog.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/selectionlist.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "syntheticcatalog.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "dz_bench_mainwindow: %s\n", qPrintable(message));
    std::exit(1);
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

void report(const QString &what, const QVector<double> &samples)
{
    std::printf("%-58s median %9.2f ms   min %9.2f ms   (%lld runs)\n", qPrintable(what), median(samples),
                *std::min_element(samples.begin(), samples.end()), qlonglong(samples.size()));
    std::fflush(stdout);
}

template <typename T>
T *control(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        die(QStringLiteral("no control ") + QString::fromLatin1(name));
    return c;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption catalogOpt(QStringLiteral("catalog"),
        QStringLiteral("catalog file; generated when missing"), QStringLiteral("FILE"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-tolvar.mdb")));
    const QCommandLineOption booksOpt(QStringLiteral("books"),
        QStringLiteral("books in a generated catalog"), QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("timed runs per figure"),
                                     QStringLiteral("K"), QStringLiteral("9"));
    parser.addOptions({catalogOpt, booksOpt, runsOpt});
    parser.addHelpOption();
    parser.process(app);
    const QString catalog = parser.value(catalogOpt);
    const int runs = qMax(1, parser.value(runsOpt).toInt());

    if (!QFileInfo::exists(catalog)) {
        SyntheticCatalogOptions o;
        o.books = parser.value(booksOpt).toInt();
        std::printf("generating %d books into %s ...\n", o.books, qPrintable(catalog));
        std::fflush(stdout);
        QString error;
        if (!generateSyntheticCatalog(catalog, o, &error))
            die(error);
    }
    modTools::SetCatalogPathOverride(catalog);

    QTemporaryDir program;
    if (!program.isValid())
        die(QStringLiteral("no temporary folder"));
    platform::setExeDirForTesting(program.path());
    setSettingsFileForTesting(program.filePath(QStringLiteral("settings.ini")));
    setMsgBoxHandler([](const QString &text, int, const QString &) {
        die(QStringLiteral("unexpected message: ") + text);
        return 0;
    });
    std::printf("catalog %s\n\n", qPrintable(catalog));

    frmMain w;
    w.setTag(QStringLiteral("*"));   // no version check
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        die(QStringLiteral("the window did not show"));
    auto *view = control<QTreeView>(&w, "lstBooks");
    auto *refresh = control<QToolButton>(&w, "cmdRefresh");

    // Patterns that match 4096 books or more: the list is full every time.
    const QStringList patterns{QString(), QStringLiteral("*ов*")};
    for (const QString &author : patterns) {
        control<QLineEdit>(&w, "txtA")->setText(author);
        QVector<double> engine, whole, paint;
        for (int i = 0; i < runs; ++i) {
            engine << timeMs([&] { modTools::SearchBooks(author, QString(), QString(), 0); });
            whole << timeMs([&] { refresh->click(); });
            if (view->model()->rowCount() != 4096)
                die(QStringLiteral("%1 rows listed for \"%2\"").arg(view->model()->rowCount()).arg(author));
            paint << timeMs([&] { w.grab(); });
        }
        const QString label = author.isEmpty() ? QStringLiteral("no filter") : QStringLiteral("author ") + author;
        report(QStringLiteral("search, %1: SearchBooks alone").arg(label), engine);
        report(QStringLiteral("search, %1: the window's whole search").arg(label), whole);
        QVector<double> rest;
        for (int i = 0; i < runs; ++i)
            rest << whole.at(i) - engine.at(i);
        report(QStringLiteral("search, %1: list fill, marks, texts").arg(label), rest);
        report(QStringLiteral("search, %1: first paint of 4096 rows").arg(label), paint);
    }

    QVector<double> sort, apply;
    QHeaderView *header = view->header();
    QStringList chosen;
    for (int r = 0; r < view->model()->rowCount(); r += 2)
        chosen << view->model()->index(r, 0).data(Qt::UserRole).toString();
    for (int i = 0; i < runs; ++i) {
        sort << timeMs([&] { emit header->sectionClicked(1); });
        g_sSelectedBooks = chosen.join(QLatin1Char(' '));
        apply << timeMs([&] { w.ApplySelection(); });
        g_sSelectedBooks.clear();
    }
    report(QStringLiteral("sort 4096 rows by title"), sort);
    report(QStringLiteral("apply a selection of %1 books to 4096 rows").arg(chosen.size()), apply);

    w.close();
    platform::setExeDirForTesting(QString());
    return 0;
}
