#include "session/homeaddress.h"
#include "platform/settings.h"

namespace modTools {

namespace {

QString withFinalSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

// The command line's --home and --feedback; empty: the settings decide.
struct GivenAddresses {
    QString home;
    QString feedback;
};

GivenAddresses &given()
{
    static GivenAddresses addresses;
    return addresses;
}

} // namespace

// Values given on the command line win over the stored settings for this run.
QString HomeAddress()
{
    QString url = given().home;
    if (url.isEmpty())
        url = GetSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress")).trimmed();
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:8642/"); // the bundled book server
    return withFinalSlash(url);
}

void SetHomeAddress(const QString &url)
{
    // An empty address hands the choice back to the settings.
    given().home = url.trimmed();
}

QString FeedbackAddress()
{
    QString address = given().feedback;
    if (address.isEmpty())
        address = GetSetting(QStringLiteral("Misc"), QStringLiteral("FeedbackAddress")).trimmed();
    if (address.isEmpty())
        address = QStringLiteral("feedback@example.org");
    return address;
}

void SetFeedbackAddress(const QString &address)
{
    given().feedback = address.trimmed();
}

} // namespace modTools
