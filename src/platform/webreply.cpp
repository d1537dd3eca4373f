#include "platform/webreply.h"
#include "platform/context.h"
#include <cstdio>

namespace platform {

namespace {

// Errors of the connection itself, as opposed to an HTTP answer with a failure status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString badUrlReason(const QString &url)
{
    return QStringLiteral("Неверный адрес: \"%1\"").arg(url);
}

QNetworkRequest webRequest(const QUrl &target)
{
    QNetworkRequest request(target);
    request.setTransferTimeout(context().timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

bool isNoAnswer(QNetworkReply::NetworkError error, const QVariant &status)
{
    if (error == QNetworkReply::NoError)
        return false;
    return isTransportError(error) || !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

QString unfollowedRedirect(const QNetworkReply &reply, const QVariant &status)
{
    if (!status.isValid() || status.toInt() < 300 || status.toInt() >= 400 || status.toInt() == 304)
        return QString();
    const QString target = QString::fromUtf8(reply.rawHeader("Location"));
    if (target.isEmpty())
        return QString();
    std::fprintf(stderr, "doradozuduzo: HTTP %d redirect to %s not followed\n", status.toInt(),
                 target.toLocal8Bit().constData());
    return QStringLiteral("Сервер перенаправил запрос на адрес, по которому программа не загружает: %1")
            .arg(target);
}

} // namespace platform
