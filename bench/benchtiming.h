#pragma once
// What the benchmark programs share: timing and medians, one printed line per figure, the
// synthetic catalog they measure on, and a program folder of their own.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <utility>

class QCoreApplication;

namespace bench {

// "<program>: message" on stderr, then the run ends with status 1.
[[noreturn]] void die(const QString &message);

template<typename F>
double timeMs(F &&work)
{
    QElapsedTimer t;
    t.start();
    std::forward<F>(work)();
    return double(t.nsecsElapsed()) / 1e6;
}

// The middle sample; for an even count the mean of the two middle ones; 0 for none.
double median(QVector<double> samples);

// The resident memory of this process (VmRSS), MB; -1 when unknown.
double rssMb();

// One line: what, left-justified to width, then the median and the fastest run in ms.
void report(const QString &what, const QVector<double> &samples, int width);

// Windows are drawn offscreen unless QT_QPA_PLATFORM asks otherwise. Call before QApplication.
void useOffscreenUnlessSet();

// A search as a benchmark asks it: patterns as typed (empty: no condition), a lower bound on d
// (0: none).
struct Search {
    QString author;
    QString title;
    QString series;
    qint32 since = 0;
    bool yoAsYe = false; // ё taken as е
};

// The arguments of `doradozuduzo-cli search` for it, on that catalog and BOOKS folder.
QStringList cliSearchArgs(const QString &catalog, const QString &books, const Search &s);

struct CatalogRun {
    QString catalog;
    int runs = 1;
    double generatedMs = -1; // time taken to make the catalog; -1 when the file was there
    bool yoAsYe = false;     // --yo-as-ye: the searches take ё for е (set for SearchBooks)
    bool asYouType = false;  // --as-you-type: the window searches while the user types
};

// Reads --catalog FILE (default bench-tolvar.mdb beside the program), --books N and --runs K,
// makes the synthetic catalog when the file is missing (later runs reuse it) and points the
// catalog procedures at it.
CatalogRun prepareCatalog(QCoreApplication &app, const QString &runsHelp, int defaultRuns);

// For as long as it lives, the program's folder, settings file and install ID are in a
// temporary folder, and any message box ends the run: a benchmark asks the user nothing.
class ScratchProgram {
public:
    ScratchProgram();
    ~ScratchProgram();
    ScratchProgram(const ScratchProgram &) = delete;
    ScratchProgram &operator=(const ScratchProgram &) = delete;

private:
    QTemporaryDir m_dir;
};

} // namespace bench
