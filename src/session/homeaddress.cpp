#include "session/homeaddress.h"
#include "platform/settings.h"

namespace modTools {

namespace {

// Values given on the command line win over the stored settings for this run.
QString g_sHomeOverride;
QString g_sFeedbackOverride;

QString withFinalSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

} // namespace

QString HomeAddress()
{
    QString url = g_sHomeOverride;
    if (url.isEmpty())
        url = GetSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress")).trimmed();
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:8642/");   // the bundled book server
    return withFinalSlash(url);
}

void SetHomeAddress(const QString &url)
{
    // An empty address hands the choice back to the settings.
    g_sHomeOverride = url.trimmed();
}

QString FeedbackAddress()
{
    QString address = g_sFeedbackOverride;
    if (address.isEmpty())
        address = GetSetting(QStringLiteral("Misc"), QStringLiteral("FeedbackAddress")).trimmed();
    if (address.isEmpty())
        address = QStringLiteral("feedback@example.org");
    return address;
}

void SetFeedbackAddress(const QString &address)
{
    g_sFeedbackOverride = address.trimmed();
}

} // namespace modTools
