#include "platform/networktext.h"
#include "platform/usertext.h"

namespace platform {

QString networkErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return QString();
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Сервер отказал в соединении");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Сервер закрыл соединение");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Сервер не найден");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Сервер не ответил вовремя");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Запрос прерван");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Не удалось установить защищённое соединение");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("Временный сбой сети");
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Сетевое подключение недоступно");
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("Фоновый запрос не разрешён");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("Слишком много перенаправлений");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Перенаправление с защищённого адреса на незащищённый");
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Ошибка сети");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("Прокси-сервер отказал в соединении");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("Прокси-сервер закрыл соединение");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("Прокси-сервер не найден");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("Прокси-сервер не ответил вовремя");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("Прокси-сервер требует авторизации");
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("Ошибка прокси-сервера");
    case QNetworkReply::ContentAccessDenied:
        return QStringLiteral("Доступ запрещён");
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("Операция не разрешена");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("Не найдено");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("Сервер требует авторизации");
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("Запрос не удалось отправить повторно");
    case QNetworkReply::ContentConflictError:
        return QStringLiteral("Конфликт с текущим состоянием ресурса");
    case QNetworkReply::ContentGoneError:
        return QStringLiteral("Ресурс больше не существует");
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("Ошибка в ответе сервера");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Неизвестный протокол");
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("Недопустимая операция протокола");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("Ошибка протокола обмена с сервером");
    case QNetworkReply::InternalServerError:
        return QStringLiteral("Внутренняя ошибка сервера");
    case QNetworkReply::OperationNotImplementedError:
        return QStringLiteral("Сервер не поддерживает операцию");
    case QNetworkReply::ServiceUnavailableError:
        return QStringLiteral("Сервис недоступен");
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("Ошибка сервера");
    }
    return QStringLiteral("Ошибка сети (код %1)").arg(int(error));
}

QString networkErrorText(QNetworkReply::NetworkError error, const QString &reason)
{
    const QString known = transferReasonText(reason);
    return known.isEmpty() ? networkErrorText(error) : known;
}

QString networkErrorReason(const QNetworkReply &reply)
{
    const QString shown = networkErrorText(reply.error(), reply.errorString());
    logShownReason(reply.errorString(), shown);
    return shown;
}

} // namespace platform
