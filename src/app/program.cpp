#include "app/program.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "serverlink/homeaddress.h"
#include <QCommandLineParser>

ClientApplication::ClientApplication(int &argc, char **argv) : QApplication(argc, argv) {}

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
    return false;
}

QString ClientErrorTitle()
{
    const QString title = platform::applicationTitle();
    return title.isEmpty() ? QStringLiteral("Клиент библиотеки ") + modTools::HomeAddress() : title;
}

int RunClient(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Клиент онлайн-библиотеки"));
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Адрес сервера библиотеки (вместо настройки Misc/HomeAddress)."),
                                  QStringLiteral("URL"));
    const QCommandLineOption feedback(QStringLiteral("feedback"),
                                      QStringLiteral("Адрес для замечаний (вместо настройки Misc/FeedbackAddress)."),
                                      QStringLiteral("ADDRESS"));
    parser.addOption(home);
    parser.addOption(feedback);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString reason = parser.errorText().isEmpty()
                ? QStringLiteral("Лишние аргументы: ") + parser.positionalArguments().join(QLatin1Char(' '))
                : parser.errorText();
        MsgBox(QStringLiteral("Неверная командная строка: ") + reason
                       + QStringLiteral("\r\nИспользование: doradozuduzo [--home URL] [--feedback ADDRESS]"),
               MsgWarningOk, ClientErrorTitle());
        return 2;
    }
    if (parser.isSet(home))
        modTools::SetHomeAddress(parser.value(home));
    if (parser.isSet(feedback))
        modTools::SetFeedbackAddress(parser.value(feedback));

    std::unique_ptr<frmMain> window;
    try {
        window = std::make_unique<frmMain>();
    } catch (const AppError &e) {
        MsgBox(e.description(), MsgWarningOk, ClientErrorTitle());
        return 1;
    }
    window->show();
    return QApplication::exec();
}
