#include "app/program.h"
#include "platform/widgets.h"

int main(int argc, char **argv)
{
    ClientApplication app(argc, argv);
    platform::installWidgetMsgBox();
    platform::installDesktopViewer();
    return RunClient(QApplication::arguments());
}
