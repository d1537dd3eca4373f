#pragma once
// What the benchmarks of windows share: an application drawing offscreen (unless
// QT_QPA_PLATFORM asks otherwise), the synthetic catalog and a program folder of their own.
#include "benchtiming.h"
#include <QApplication>

namespace bench {

class WindowBench {
public:
    // Reads the options of prepareCatalog; --runs counts the timed runs per figure (9 unless
    // given).
    WindowBench(int &argc, char **argv);
    WindowBench(const WindowBench &) = delete;
    WindowBench &operator=(const WindowBench &) = delete;

    const CatalogRun &run() const { return m_run; }

private:
    struct Offscreen {
        Offscreen() { useOffscreenUnlessSet(); }
    };
    Offscreen m_offscreen; // before the application, which reads the platform once
    QApplication m_app;
    CatalogRun m_run;
    ScratchProgram m_program;
};

} // namespace bench
