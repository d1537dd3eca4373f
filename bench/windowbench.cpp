#include "windowbench.h"

namespace bench {

WindowBench::WindowBench(int &argc, char **argv)
    : m_app(argc, argv), m_run(prepareCatalog(m_app, QStringLiteral("timed runs per figure"), 9))
{}

} // namespace bench
