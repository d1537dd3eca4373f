#pragma once
#include <QApplication>
#include <QStringList>

// The application object of the program: Qt's own texts in Russian; an error that escapes an
// event handler ends up here, is shown with its description, and the program goes on.
class ClientApplication : public QApplication {
public:
    ClientApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Reads --home URL, --feedback ADDRESS and --data DIR, makes the empty catalog of a first start
// (installed copy or --data), opens the main window and runs the event loop until it closes.
// --help and --version print to stdout and give 0 without a window. A command line that cannot
// be read is reported on stderr and gives 2, without a window. A catalog that cannot be read or
// made at start-up is shown and gives exit status 1.
int RunClient(const QStringList &arguments);

// True for a command line that RunClient answers without a window, and so also where there is
// no display: --help (-h), --version, or one that cannot be read.
bool NeedsNoWindow(const QStringList &arguments);

// Title of the boxes that report an error nobody else caught.
QString ClientErrorTitle();
