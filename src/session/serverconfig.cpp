#include "session/serverconfig.h"
#include "platform/apperror.h"
#include "platform/context.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/transferlimits.h"
#include "session/synclimits.h"
#include "session/testhooks.h"
#include "session/version.h"
#include <QLocale>
#include <QUuid>

namespace modTools {

// Empty until GetInstallID has run; filled from the settings or with a new ID.
QString g_sInstallID;

namespace {

// Root element of the configuration document; null until it has loaded once.
platform::XmlNode g_oConfig;

constexpr int ErrConfigValueMissing = 91;
constexpr int DefaultTimeoutSeconds = 30;
constexpr int DefaultMinRateBytesPerSecond = 1024;
constexpr int DefaultMinRateSeconds = 30;
constexpr int DefaultDownloadPollMs = 200;
int g_downloadPollMs = DefaultDownloadPollMs;
// The longest a server may stay silent, and the longest window of the minimum rate: an hour.
constexpr int MaxWaitSeconds = 3600;
// The longest overall deadline of a transfer, about 23 days: longer than any a timer can keep.
constexpr int MaxDeadlineSeconds = 2000000;

void appendHex(QString &out, quint8 byte)
{
    static const char digits[] = "0123456789ABCDEF";
    // High half first: 0x3F gives "3", then "F".
    out += QLatin1Char(digits[byte >> 4]);
    out += QLatin1Char(digits[byte & 0x0F]);
}

// A whole number of setting key of section Misc above min, else the default.
int miscNumber(const char *key, int min, int defaultValue)
{
    // ok stays false for empty or non-numeric text, so both give the default. min itself is
    // excluded: 0 demands at least 1, while -1 lets 0 through.
    bool ok = false;
    const int value = GetSetting(QStringLiteral("Misc"), QLatin1String(key)).trimmed().toInt(&ok);
    return ok && value > min ? value : defaultValue;
}

// A whole number of milliseconds of section Testing above 0, else the default. Only the tests
// and benchmarks write that section: the times users set are whole seconds of section Misc.
int testingMs(const char *key, int defaultValue)
{
    bool ok = false;
    const int value = GetSetting(QStringLiteral("Testing"), QLatin1String(key)).trimmed().toInt(&ok);
    return ok && value > 0 ? value : defaultValue;
}

// A time setting of section Misc in whole seconds: above 0, else the default, and at most max;
// a larger value is taken as max and *note names that bound for the reasons the user sees.
int timeSetting(const char *key, int defaultValue, int max, QString *note)
{
    bool ok = false;
    const qint64 value = GetSetting(QStringLiteral("Misc"), QLatin1String(key)).trimmed().toLongLong(&ok);
    if (!ok || value <= 0)
        return defaultValue;
    if (value <= max)
        return int(value);
    *note = QStringLiteral("%1=%2 больше допустимого: взято %3 с")
                    .arg(QLatin1String(key))
                    .arg(value)
                    .arg(max);
    return max;
}

// A server that never answers, or drips its answer, must not hold the window for ever.
void applyNetworkTimeout()
{
    platform::Context &c = platform::context();
    c.timeoutNote.clear();
    c.rateNote.clear();
    platform::XmlDocument::setTimeoutMs(testingMs(
            "TimeoutMs",
            timeSetting("TimeoutSeconds", DefaultTimeoutSeconds, MaxWaitSeconds, &c.timeoutNote) * 1000));
    platform::setMinimumTransferRate(
            miscNumber("MinRateBytesPerSecond", -1, DefaultMinRateBytesPerSecond),
            testingMs("MinRateWindowMs",
                      timeSetting("MinRateSeconds", DefaultMinRateSeconds, MaxWaitSeconds, &c.rateNote)
                              * 1000));
    g_downloadPollMs = testingMs("DownloadPollMs", DefaultDownloadPollMs);
}

} // namespace

QString NewInstallID()
{
    const QUuid g = platform::newGuid();
    QString id;
    // 16 bytes at two digits each. A data1 of 0x12345678 is written lowest byte first, as
    // "78563412".
    id.reserve(32);
    // The GUID's in-memory layout: the first three fields little-endian, the last eight bytes as they are.
    for (int shift = 0; shift < 32; shift += 8)
        appendHex(id, quint8(g.data1 >> shift));
    for (int shift = 0; shift < 16; shift += 8)
        appendHex(id, quint8(g.data2 >> shift));
    for (int shift = 0; shift < 16; shift += 8)
        appendHex(id, quint8(g.data3 >> shift));
    for (quint8 b : g.data4)
        appendHex(id, b);
    return id;
}

QString GetInstallID()
{
    if (!g_sInstallID.isEmpty())
        return g_sInstallID;
    g_sInstallID = GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"));
    if (!g_sInstallID.isEmpty())
        return g_sInstallID;
    g_sInstallID = NewInstallID();
    // Saved at once, so that the next run finds the same ID.
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), g_sInstallID);
    return g_sInstallID;
}

std::unique_ptr<platform::XmlDocument> NewXmlDoc()
{
    auto doc = std::make_unique<platform::XmlDocument>();
    // LoadXmlRoot reads the error and the root right after load(), so the load has to be finished
    // by then.
    doc->setAsync(false);
    return doc;
}

platform::XmlNode LoadXmlRoot(const QString &url, qint64 maxBytes, const QString &limitName)
{
    const auto doc = NewXmlDoc();
    doc->setMaxBytes(maxBytes, limitName);
    const TransferDeadline deadline = TransferDeadlineFor("ConfigDeadlineSeconds", maxBytes);
    doc->setDeadline(deadline.ms, deadline.what);
    doc->load(url);
    const platform::XmlParseError &err = doc->parseError();
    if (err.errorCode != 0)
        throw AppError(err.errorCode, err.srcText, err.reason);
    // The node keeps the document's data alive after the document object goes.
    return doc->documentElement();
}

TransferDeadline TransferDeadlineFor(const char *settingKey, qint64 limitBytes)
{
    // What a document of the size limit needs at the minimum rate, after the wait for its head.
    const qint64 rate = miscNumber("MinRateBytesPerSecond", 0, DefaultMinRateBytesPerSecond);
    QString unused;
    const qint64 wait = timeSetting("TimeoutSeconds", DefaultTimeoutSeconds, MaxWaitSeconds, &unused);
    const int byDefault = int(qMin<qint64>(MaxDeadlineSeconds, wait + (limitBytes + rate - 1) / rate));
    TransferDeadline d;
    d.what = QStringLiteral("предел %1").arg(QLatin1String(settingKey));
    QString note;
    const int secondsAllowed = timeSetting(settingKey, byDefault, MaxDeadlineSeconds, &note);
    if (!note.isEmpty())
        d.what = note;
    // Tests give it in milliseconds: "ConfigDeadlineSeconds" as Testing/ConfigDeadlineMs.
    const QByteArray testingKey = QByteArray(settingKey).replace("Seconds", "Ms");
    d.ms = testingMs(testingKey.constData(), secondsAllowed * 1000);
    return d;
}

QString GetConfigValue(const QString &path)
{
    if (g_oConfig.isNull()) {
        // Must come before the load below, so that the first request already runs under these
        // limits.
        applyNetworkTimeout();
        const QString url = HomeAddress() + QStringLiteral("client-config.xml?tm=") + DayCount()
                + QStringLiteral("&installID=") + GetInstallID() + QStringLiteral("&bild=")
                + QString::number(version::Build);
        // A failed load throws before the assignment, so g_oConfig stays null and the next call
        // tries again.
        g_oConfig = LoadXmlRoot(url, CurrentSyncLimits().configBytes, QStringLiteral("MaxConfigBytes"));
    }
    const platform::XmlNode node = g_oConfig.selectSingleNode(path);
    if (node.isNull())
        throw AppError(ErrConfigValueMissing, QStringLiteral("GetConfigValue"),
                       QStringLiteral("В конфигурации сервера нет значения \"%1\".").arg(path));
    return node.nodeTypedValue();
}

int DownloadPollMs()
{
    return g_downloadPollMs;
}

void ResetConfigForTesting()
{
    g_oConfig = platform::XmlNode();
    g_sInstallID.clear();
    g_downloadPollMs = DefaultDownloadPollMs;
}

QString DayCount(const QDateTime &moment)
{
    // Day 0 of the count: 1900-01-01 12:00 gives 2.5, written "2,5" where the locale has a decimal
    // comma.
    static const QDate epoch(1899, 12, 30);
    const QTime t = moment.time();
    // Calendar days plus the clock time, so a daylight-saving change cannot shift the count.
    const double days = double(epoch.daysTo(moment.date()))
            + double(t.hour() * 3600 + t.minute() * 60 + t.second()) / 86400.0;
    QLocale locale;
    // Without this a count of 45000 could come out with a separator between the thousands.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // With five digits before the point, 15 significant digits leave ten after it; one second is
    // about 0.0000116.
    return locale.toString(days, 'g', 15);
}

QString ReplaceCommonPlaceholders(QString url)
{
    static const QString noCache = QStringLiteral("{NO_CACHE_RANDOM_VALUE}");
    static const QString installId = QStringLiteral("{INSTALL_ID}");
    static const QString bild = QStringLiteral("{BILD}");
    // Tested first because the replacement values are worked out before replace() runs, and
    // GetInstallID may create and save an ID.
    if (url.contains(noCache))
        url.replace(noCache, DayCount());
    if (url.contains(installId))
        url.replace(installId, GetInstallID());
    url.replace(bild, QString::number(version::Build));
    return url;
}

} // namespace modTools
