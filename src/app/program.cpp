#include "app/program.h"
#include "bookfiles/bookfiles.h"
#include "catalog/firststart.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include "platform/execmodal.h"
#include "platform/msgbox.h"
#include "platform/qttexts.h"
#include "platform/singleinstance.h"
#include "platform/system.h"
#include "platform/tempfiles.h"
#include "session/homeaddress.h"
#include "session/version.h"
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

ClientApplication::ClientApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The window's icon and name in a Wayland session come from the desktop entry of this ID.
    setDesktopFileName(QStringLiteral(DZ_APP_ID));
    // Qt's standard texts (the text boxes' context menu) in Russian where Qt's translations are
    // installed; the command-line parser's in any case.
    platform::installQtTranslation();
    platform::installParserTexts();
}

// Event delivery passes through here, which makes it the last place to stop an exception before it
// would unwind through Qt's event loop.
bool ClientApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError &e) {
        MsgBox(e.description(), MsgWarningOk, ClientErrorTitle());
    } catch (const std::exception &e) {
        MsgBox(QString::fromLocal8Bit(e.what()), MsgWarningOk, ClientErrorTitle());
    } catch (...) {
        MsgBox(QStringLiteral("Неизвестная ошибка."), MsgWarningOk, ClientErrorTitle());
    }
    // Tells the sender that the event was not handled.
    return false;
}

QString ClientErrorTitle()
{
    const QString title = platform::applicationTitle();
    return title.isEmpty() ? QStringLiteral("Клиент библиотеки ") + modTools::HomeAddress() : title;
}

namespace {

struct ClientOptions {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Эта справка.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Версия программы.")};
    QCommandLineOption home{QStringLiteral("home"),
                            QStringLiteral("Адрес сервера библиотеки (вместо настройки Misc/HomeAddress)."),
                            QStringLiteral("URL")};
    QCommandLineOption feedback{
            QStringLiteral("feedback"),
            QStringLiteral("Адрес для замечаний (вместо настройки Misc/FeedbackAddress)."),
            QStringLiteral("ADDRESS")};
    QCommandLineOption data{QStringLiteral("data"),
                            QStringLiteral("Папка каталога tolvar.mdb и книг BOOKS на этот запуск."),
                            QStringLiteral("DIR")};
    QCommandLineOption books{
            QStringLiteral("books"),
            QStringLiteral("Папка книг на этот запуск (вместо BOOKS и настройки Misc/BooksFolder)."),
            QStringLiteral("DIR")};

    ClientOptions()
    {
        parser.setApplicationDescription(QStringLiteral("Клиент онлайн-библиотеки"));
        parser.addOptions({help, version, home, feedback, data, books});
    }
};

const char Usage[] =
        "doradozuduzo [--home URL] [--feedback ADDRESS] [--data DIR] [--books DIR] [--help] [--version]";

QString versionText()
{
    return QStringLiteral("doradozuduzo %1.%2.%3")
            .arg(version::Major)
            .arg(version::Minor)
            .arg(version::Build);
}

void printOut(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // Flushed at once, so the text is out before the caller goes on to end the run.
    std::fflush(stdout);
}

} // namespace

bool NeedsNoWindow(const QStringList &arguments)
{
    ClientOptions o;
    return !o.parser.parse(arguments) || !o.parser.positionalArguments().isEmpty() || o.parser.isSet(o.help)
            || o.parser.isSet(o.version);
}

int RunClient(const QStringList &arguments)
{
    ClientOptions o;
    QCommandLineParser &parser = o.parser;
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString reason = parser.errorText().isEmpty()
                ? QStringLiteral("Лишние аргументы: ") + parser.positionalArguments().join(QLatin1Char(' '))
                : parser.errorText();
        std::fputs((QStringLiteral("Неверная командная строка: ") + reason
                    + QStringLiteral("\nИспользование: ") + QString::fromLatin1(Usage) + QLatin1Char('\n'))
                           .toLocal8Bit()
                           .constData(),
                   stderr);
        std::fflush(stderr);
        return 2;
    }
    if (parser.isSet(o.help)) {
        printOut(QStringLiteral("Использование: ") + QString::fromLatin1(Usage) + QStringLiteral("\n\n")
                 + parser.helpText().section(QLatin1Char('\n'), 1)
                 + QStringLiteral("\nКоды завершения: 0 - работа окончена, 1 - каталог не открылся, "
                                  "2 - неверная командная строка.\n"));
        return 0;
    }
    if (parser.isSet(o.version)) {
        printOut(versionText() + QLatin1Char('\n'));
        return 0;
    }
    if (parser.isSet(o.home))
        modTools::SetHomeAddress(parser.value(o.home));
    if (parser.isSet(o.feedback))
        modTools::SetFeedbackAddress(parser.value(o.feedback));
    if (parser.isSet(o.data))
        platform::setChosenDataDir(parser.value(o.data));
    if (parser.isSet(o.books))
        modTools::SetBooksDirOverride(QFileInfo(parser.value(o.books)).absoluteFilePath());

    // A second start on the same data folder brings the running window up instead.
    platform::SingleInstance instance(platform::dataDir());
    if (instance.claim() == platform::SingleInstance::Handed)
        return 0;

    std::unique_ptr<frmMain> window;
    try {
        modTools::CreateMissingCatalog();
        // The temporary files that copies killed outright left in BOOKS, unless another copy
        // (or the converter) is at work there.
        platform::useTempFolder(modTools::GetBooksDir(false));
        window = std::make_unique<frmMain>();
    } catch (const AppError &e) {
        MsgBox(e.description(), MsgWarningOk, ClientErrorTitle());
        return 1;
    }
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, window.get(),
                     [w = window.get()] { platform::bringToFront(w); });
    window->show();
    return QApplication::exec();
}
