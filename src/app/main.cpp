#include "app/program.h"
#include "platform/widgets.h"

int main(int argc, char **argv)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // --help and --version answer without a window, so also where there is no display.
    if (IsHelpOrVersionRequest(raw)) {
        const QCoreApplication plain(argc, argv);
        return RunClient(QCoreApplication::arguments());
    }
    ClientApplication app(argc, argv);
    platform::installWidgetMsgBox();
    platform::installDesktopViewer();
    return RunClient(QApplication::arguments());
}
