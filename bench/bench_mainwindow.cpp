// dz_bench_mainwindow: the main window's result list at its largest, 4096 rows, on the large
// synthetic catalog: the whole search as the user starts it, the engine's share of it, the first
// paint, a sort by a column and the selection applied to every row.
//
//     dz_bench_mainwindow [--catalog FILE] [--books N] [--runs K]
//
// Without --catalog the synthetic catalog is made beside the program (once; later runs reuse it).
#include "catalog/catalog.h"
#include "mainwindow/frmMain.h"
#include "platform/settings.h"
#include "searchstore/searchstorekeeper.h"
#include "session/selectionlist.h"
#include "windowbench.h"
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>

using bench::die;
using bench::report;
using bench::timeMs;

namespace {

constexpr int kLabelWidth = 58;

template<typename T>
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
    const bench::WindowBench setup(argc, argv);
    const bench::CatalogRun &run = setup.run();
    const int runs = run.runs;
    // The window reads its options from the settings file when it loads.
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchYoAsYe"),
                run.yoAsYe ? QStringLiteral("1") : QStringLiteral("0"));
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchAsYouType"),
                run.asYouType ? QStringLiteral("1") : QStringLiteral("0"));
    std::printf("catalog %s; ё %s е; %s\n\n", qPrintable(run.catalog),
                run.yoAsYe ? "taken as" : "not taken as",
                run.asYouType ? "search as the user types (the pause set to 0 ms)" : "search by the button");

    // From the window's making to its first paint, while the search store is being made.
    QElapsedTimer started;
    started.start();
    frmMain w;
    w.setTag(QStringLiteral("*")); // no version check
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        die(QStringLiteral("the window did not show"));
    w.grab();
    const double startMs = double(started.nsecsElapsed()) / 1e6;
    modTools::WaitForSearchStore();
    const double storeMs = double(started.nsecsElapsed()) / 1e6;
    std::printf("%-*s %9.2f ms   (bound 100 ms) %s\n", kLabelWidth,
                "window made, shown and painted, store building", startMs, startMs <= 100 ? "met" : "MISSED");
    std::printf("%-*s %9.2f ms\n", kLabelWidth, "search store ready after", storeMs);
    auto *view = control<QTreeView>(&w, "lstBooks");
    auto *refresh = control<QToolButton>(&w, "cmdRefresh");
    auto *txtA = control<QLineEdit>(&w, "txtA");
    auto *typedSearch = control<QTimer>(&w, "typedSearch");
    typedSearch->setInterval(0); // the search itself is timed, not the pause before it
    // The whole search as the user starts it: the button, or the last key of the pattern.
    const auto search = [&](const QString &author) {
        if (!run.asYouType) {
            refresh->click();
            return;
        }
        QSignalSpy finished(&w, &frmMain::searchFinished);
        if (author.isEmpty()) {
            txtA->setText(QStringLiteral("x"));
            QTest::keyClick(txtA, Qt::Key_Backspace);
        } else {
            txtA->setText(author.chopped(1));
            QTest::keyClick(txtA, author.back().toLatin1());
        }
        if (finished.isEmpty() && !finished.wait(5000))
            die(QStringLiteral("no search after typing"));
    };

    // Patterns that match 4096 books or more: the list is full every time.
    const QStringList patterns{QString(), QStringLiteral("*ов*")};
    for (const QString &author : patterns) {
        txtA->setText(author);
        QVector<double> engine, whole, paint;
        for (int i = 0; i < runs; ++i) {
            engine << timeMs([&] { modTools::SearchBooks(author, QString(), QString(), 0); });
            whole << timeMs([&] { search(author); });
            if (view->model()->rowCount() != 4096)
                die(QStringLiteral("%1 rows listed for \"%2\"").arg(view->model()->rowCount()).arg(author));
            paint << timeMs([&] { w.grab(); });
        }
        const QString label =
                author.isEmpty() ? QStringLiteral("no filter") : QStringLiteral("author ") + author;
        report(QStringLiteral("search, %1: SearchBooks alone").arg(label), engine, kLabelWidth);
        report(QStringLiteral("search, %1: the window's whole search").arg(label), whole, kLabelWidth);
        QVector<double> rest;
        for (int i = 0; i < runs; ++i)
            rest << whole.at(i) - engine.at(i);
        report(QStringLiteral("search, %1: list fill, marks, texts").arg(label), rest, kLabelWidth);
        report(QStringLiteral("search, %1: first paint of 4096 rows").arg(label), paint, kLabelWidth);
        QVector<double> both;
        for (int i = 0; i < runs; ++i)
            both << whole.at(i) + paint.at(i);
        const double m = bench::median(both);
        std::printf("%-*s %9.2f ms   (bound 15 ms) %s\n", kLabelWidth,
                    qPrintable(QStringLiteral("search, %1: whole search + first paint").arg(label)), m,
                    m <= 15 ? "met" : "MISSED");
    }

    // The hardest patterns, by the button: the whole search and the first paint (bound 20 ms).
    auto *txtT = control<QLineEdit>(&w, "txtT");
    auto *txtS = control<QLineEdit>(&w, "txtS");
    if (!run.asYouType) {
        for (const bench::NamedSearch &n : bench::worstSearches()) {
            if (n.search.since > 0)
                continue; // the date picker is not driven here; the search benchmark has them
            txtA->setText(n.search.author);
            txtT->setText(n.search.title);
            txtS->setText(n.search.series);
            QVector<double> both;
            for (int i = 0; i < runs; ++i)
                both << timeMs([&] {
                    refresh->click();
                    w.grab();
                });
            const double m = bench::median(both);
            std::printf("%-*s %9.2f ms   (bound 20 ms) %s   %d rows\n", kLabelWidth,
                        qPrintable(n.label + QStringLiteral(": search + paint")), m,
                        m <= 20 ? "met" : "MISSED", view->model()->rowCount());
        }
        txtT->clear();
        txtS->clear();
        txtA->setText(QStringLiteral("*ов*"));
        refresh->click();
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
    report(QStringLiteral("sort 4096 rows by title"), sort, kLabelWidth);
    report(QStringLiteral("apply a selection of %1 books to 4096 rows").arg(chosen.size()), apply,
           kLabelWidth);

    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                const double mb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
                std::printf("%-*s %9.0f MB   (bound 180 MB) %s\n", kLabelWidth, "RSS after the searches", mb,
                            mb <= 180 ? "met" : "MISSED");
            }
            if (line.startsWith("VmHWM:")) {
                const double mb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
                std::printf("%-*s %9.0f MB   (bound 200 MB) %s\n", kLabelWidth, "peak RSS", mb,
                            mb <= 200 ? "met" : "MISSED");
            }
        }
    }
    w.close();
    return 0;
}
