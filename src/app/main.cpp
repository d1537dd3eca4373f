#include "app/program.h"
#include "platform/desktopviewer.h"
#include "platform/msgboxwidget.h"
#include "platform/qttexts.h"

int main(int argc, char **argv)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // --help, --version and a wrong command line are answered without a window, so also where
    // there is no display.
    if (NeedsNoWindow(raw)) {
        const QCoreApplication plain(argc, argv);
        platform::installParserTexts();
        return RunClient(QCoreApplication::arguments());
    }
    ClientApplication app(argc, argv);
    platform::installWidgetMsgBox();
    platform::installDesktopViewer();
    return RunClient(QApplication::arguments());
}
