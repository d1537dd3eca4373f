#include "serverlink/goonline.h"
#include "platform/events.h"
#include "platform/mousepointer.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "session/offline.h"
#include "session/serverconfig.h"
#include "session/version.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A build number in the configuration document: a decimal integer. White space around it, as
// an element's text may carry, is no part of it; the number itself follows the strict rules.
bool parseBuild(const QString &text, int *value)
{
    const std::optional<qint32> build = platform::parseDecimal32(text.trimmed());
    if (build)
        *value = *build;
    return build.has_value();
}

// Both build numbers of the configuration document, or false when it cannot supply them.
bool probe(int *required, int *last)
{
    try {
        return parseBuild(modTools::GetConfigValue(QStringLiteral("client-bild-required")), required)
                && parseBuild(modTools::GetConfigValue(QStringLiteral("last-client-bild")), last);
    } catch (...) {
        // The reason stays unshown: the user only learns that the server cannot be used.
        return false;
    }
}

// The page of the newest build; the boxes are still worth showing without it.
QString newBuildPage()
{
    try {
        return modTools::GetConfigValue(QStringLiteral("last-client-bild/@url"));
    } catch (...) {
        return QString();
    }
}

void goOffline(OnlineHost &host)
{
    g_bOffline = true;
    host.setSyncCommand(QStringLiteral("В On-Line!"), QStringLiteral("Перейти в On-Line-режим"));
    host.setStatusText(QStringLiteral("Работаем Off-Line!"));
    platform::setMousePointer(platform::PointerDefault);
}

bool g_bChecking = false;

} // namespace

void GoOnline(OnlineHost &host)
{
    // The event pump below may deliver another click on the sync button: one check at a time.
    if (g_bChecking)
        return;
    g_bChecking = true;
    struct Done {
        ~Done() { g_bChecking = false; }
    } done;

    g_bOffline = true;
    host.setStatusText(QStringLiteral("Проверка версии клиента..."));
    platform::setMousePointer(platform::PointerBusy);
    DoEvents();

    int required = 0;
    int last = 0;
    if (!probe(&required, &last)) {
        goOffline(host);
        MsgBox(QStringLiteral("Не могу подключиться к сайту библиотеки!") + kCrLf
                       + QStringLiteral("Дальнейшая работа возможна только в режиме Off-Line."),
               MsgWarningOk, QStringLiteral("Ошибка соединения."));
        return;
    }

    platform::setMousePointer(platform::PointerDefault);
    DoEvents();

    if (version::Build < required) {
        const QString page = newBuildPage();
        const int answer = MsgBox(QStringLiteral("Внимание! Данная версия клиента устарела.") + kCrLf + kCrLf
                                          + QStringLiteral("Возьмите новую версию на странице ") + page,
                                  MsgErrorOkCancel, QStringLiteral("Версия клиента устарела"));
        if (answer == MsgOk) {
            host.closeMainWindow();
            return;
        }
        goOffline(host);
        return;
    }

    if (version::Build < last) {
        const QString page = newBuildPage();
        MsgBox(QStringLiteral("Внимание! Вышла новая версия клиента. Рекомендуем использовать именно её.")
                       + kCrLf + kCrLf + QStringLiteral("Новую версию клиента можно взять на странице ")
                       + page,
               MsgWarningOk, QStringLiteral("Вышла новая версия клиента"));
    }

    g_bOffline = false;
    host.setSyncCommand(QStringLiteral("Обновить"),
                        QStringLiteral("Синхронизировать локальную БД с online-библиотекой..."));
    host.setStatusText(QString());
}
