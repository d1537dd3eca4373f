#include "platform/httprequest.h"
#include "platform/networkmanager.h"
#include "platform/networktext.h"
#include "platform/transferlimits.h"
#include "platform/usertext.h"
#include "platform/webreply.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace platform {

HttpRequest::HttpRequest(QObject *parent) : QObject(parent) {}

HttpRequest::~HttpRequest()
{
    dropReply(m_reply, this);
}

void HttpRequest::open(const QString &method, const QString &url)
{
    dropReply(m_reply, this);
    m_method = method;
    m_url = url;
    m_readyState = 1;
    m_status = 0;
    m_statusText.clear();
    m_body.clear();
}

void HttpRequest::failWithoutAnswer(const QString &why)
{
    m_status = NoAnswerStatus;
    m_statusText = why;
    m_body.clear();
    m_readyState = 4;
}

void HttpRequest::send()
{
    if (m_readyState != 1) {
        failWithoutAnswer(QStringLiteral("Запрос не открыт"));
        return;
    }
    const QUrl target(m_url);
    if (!isWebUrl(target)) {
        failWithoutAnswer(badUrlReason(m_url));
        return;
    }
    const QNetworkRequest request = webRequest(target);
    m_reply = m_method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0
            ? networkManager().get(request)
            : networkManager().sendCustomRequest(request, m_method.toLatin1());
    m_readyState = 2;
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this] { m_readyState = 3; });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply != m_reply)
            return;
        if (m_maxBodyBytes > 0 && (received > m_maxBodyBytes || total > m_maxBodyBytes)) {
            const qint64 mib = 1024 * 1024;
            const QString limit = m_maxBodyBytes % mib == 0
                    ? QStringLiteral("%1 МБ").arg(m_maxBodyBytes / mib)
                    : QStringLiteral("%1 байт").arg(m_maxBodyBytes);
            dropReply(m_reply, this);
            failWithoutAnswer(QStringLiteral("Ответ сервера больше %1: загрузка прервана").arg(limit));
            return;
        }
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &HttpRequest::finish);
    watchRate(reply, [this, reply](const QString &reason) {
        if (reply != m_reply)
            return;
        dropReply(m_reply, this);
        failWithoutAnswer(reason);
    });
    watchDeadline(reply, m_deadlineMs, [this, reply] {
        if (reply != m_reply)
            return;
        dropReply(m_reply, this);
        failWithoutAnswer(deadlineReason(m_deadlineMs, m_deadlineName));
    });
}

void HttpRequest::finish()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // abort() disconnects first, so a cancelled reply here is the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        failWithoutAnswer(silenceReason());
        return;
    }
    // A transfer cut off after the headers is no answer either: its body is not the resource.
    if (!status.isValid() || isNoAnswer(error, status)) {
        failWithoutAnswer(networkErrorReason(*reply));
        return;
    }
    if (const QString refused = unfollowedRedirect(*reply, status); !refused.isEmpty()) {
        failWithoutAnswer(refused);
        return;
    }
    m_status = status.toInt();
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // A failure is shown to the user: in Russian, with its code.
    m_statusText = m_status >= 400 ? httpStatusReason(m_status, phrase) : phrase;
    m_body = reply->readAll();
    m_readyState = 4;
}

void HttpRequest::abort()
{
    if (!m_reply)
        return;
    dropReply(m_reply, this);
    failWithoutAnswer(QStringLiteral("Запрос прерван"));
}

} // namespace platform

// Keeps the class's meta-object out of the target-wide moc object.
#include "moc_httprequest.cpp"
