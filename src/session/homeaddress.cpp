#include "session/homeaddress.h"
#include "platform/context.h"
#include "platform/settings.h"

namespace modTools {

namespace {

QString withFinalSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

} // namespace

// Values given on the command line (the context) win over the stored settings for this run.
QString HomeAddress()
{
    QString url = platform::context().homeAddress;
    if (url.isEmpty())
        url = GetSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress")).trimmed();
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:8642/"); // the bundled book server
    return withFinalSlash(url);
}

void SetHomeAddress(const QString &url)
{
    // An empty address hands the choice back to the settings.
    platform::context().homeAddress = url.trimmed();
}

QString FeedbackAddress()
{
    QString address = platform::context().feedbackAddress;
    if (address.isEmpty())
        address = GetSetting(QStringLiteral("Misc"), QStringLiteral("FeedbackAddress")).trimmed();
    if (address.isEmpty())
        address = QStringLiteral("feedback@example.org");
    return address;
}

void SetFeedbackAddress(const QString &address)
{
    platform::context().feedbackAddress = address.trimmed();
}

} // namespace modTools
