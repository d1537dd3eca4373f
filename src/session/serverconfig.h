#pragma once
#include "platform/xmldocument.h"
#include "session/homeaddress.h"
#include <QDateTime>
#include <QString>
#include <memory>

// Install ID, the server's configuration document and the URL placeholders.
namespace modTools {

extern QString g_sInstallID;

QString GetInstallID();
QString NewInstallID();
std::unique_ptr<platform::XmlDocument> NewXmlDoc();

// The overall deadline of one transfer: the setting named (section Misc, whole seconds, at most
// about 23 days), by default the time that a document of limitBytes needs at the minimum rate
// after the wait for its head (TimeoutSeconds + limitBytes / MinRateBytesPerSecond). what names
// the setting, and the bound it was brought within, for the reason shown.
struct TransferDeadline {
    int ms = 0;
    QString what;
};
TransferDeadline TransferDeadlineFor(const char *settingKey, qint64 limitBytes);
// A body over maxBytes (0: no limit) is a failed load whose reason names limitName.
platform::XmlNode LoadXmlRoot(const QString &url, qint64 maxBytes = 0, const QString &limitName = QString());
QString GetConfigValue(const QString &path);
// How often a book download looks whether its request has completed: 200 ms, or the setting
// Testing/DownloadPollMs as the configuration's load found it.
int DownloadPollMs();

// Days since 1899-12-30 00:00 local time, to the whole second, in the locale's notation.
QString DayCount(const QDateTime &moment = QDateTime::currentDateTime());
// "{NO_CACHE_RANDOM_VALUE}", "{INSTALL_ID}", "{BILD}", every occurrence, exact case.
QString ReplaceCommonPlaceholders(QString url);

} // namespace modTools
