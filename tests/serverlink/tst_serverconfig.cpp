#include "bookserver.h"
#include "platform/apperror.h"
#include "platform/context.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "session/serverconfig.h"
#include "support/testenv.h"
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtTest>
#include <memory>

using namespace modTools;

class TestServerConfig : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dayCount_data();
    void dayCount();

    void newInstallID_storedByteOrder_data();
    void newInstallID_storedByteOrder();

    void getInstallID_data();
    void getInstallID();
    void getInstallID_keptForTheRun();

    void replaceCommonPlaceholders_data();
    void replaceCommonPlaceholders();
    void replaceCommonPlaceholders_freshDayCountEachCall();

    void homeAddress_data();
    void homeAddress();

    void configRequest_url_data();
    void configRequest_url();
    void configDocument_fetchedOncePerRun();
    void configDocument_failureNotCached_data();
    void configDocument_failureNotCached();
    void getConfigValue_pathSelectsNothing_data();
    void getConfigValue_pathSelectsNothing();
    void loadXmlRoot_errorCarriesParseError();
    void twoRequests_sameInstallIdAndBuild_freshDayCount();
    void timeoutSetting_data();
    void timeoutSetting();
    void transferDeadline_data();
    void transferDeadline();

private:
    // Held by pointer so that init can build a new environment for each row and cleanup can end it
    // at a chosen moment, after the client state has been reset.
    std::unique_ptr<TestEnv> m_env;
};

// Each row starts from the same state: a new environment, no cached configuration or install ID,
// no substitute GUID source, no override of the home address, and the C locale. A test may
// therefore change any of these without putting it back.
void TestServerConfig::init()
{
    m_env = std::make_unique<TestEnv>();
    ResetConfigForTesting();
    platform::setGuidSourceForTesting({});
    SetHomeAddress(QString());
    QLocale::setDefault(QLocale::c());
}

// Qt Test calls this even when a check has failed and returned early from the test, so a comma
// locale set by one row cannot leak into the next.
void TestServerConfig::cleanup()
{
    QLocale::setDefault(QLocale::c());
    ResetConfigForTesting();
    m_env.reset();
}

// The expected text is the number of days since 1899-12-30 plus the time of day as a fraction,
// written with the decimal sign of the default locale. For example, noon on 2024-01-01 is 45292
// days and 12/24, so 45292.5, or 45292,5 under ru_RU.
void TestServerConfig::dayCount_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    const QDate newYear(2024, 1, 1);
    QTest::newRow("noon, comma locale") << "ru_RU" << QDateTime(newYear, QTime(12, 0)) << "45292,5";
    QTest::newRow("noon, point locale") << "C" << QDateTime(newYear, QTime(12, 0)) << "45292.5";
    QTest::newRow("midnight has no fraction") << "ru_RU" << QDateTime(newYear, QTime(0, 0)) << "45292";
    QTest::newRow("the day zero") << "C" << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "0";
    // One second is 1/86400 = 0.00001157407... of a day. With five integer digits, ten decimals
    // remain of the 15 significant digits, which gives 0000115741 after rounding.
    QTest::newRow("one second, 15 digits")
            << "ru_RU" << QDateTime(newYear, QTime(0, 0, 1)) << "45292,0000115741";
    // 999 ms would add about 0.0000000116 to the fraction. The expected text is the same as for
    // exact noon, so only whole seconds count.
    QTest::newRow("milliseconds dropped") << "C" << QDateTime(newYear, QTime(12, 0, 0, 999)) << "45292.5";
    // Seven integer digits: a locale that groups thousands must not do it here.
    QTest::newRow("no group separator")
            << "ru_RU" << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)) << "2958465,99998843";
    QTest::newRow("no group separator, en")
            << "en_US" << QDateTime(QDate(9999, 12, 31), QTime(0, 0)) << "2958465";
    // Wall-clock time in summer: counting elapsed seconds across the clock change would be an hour off.
    QTest::newRow("summer time") << "C"
                                 << QDateTime(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin"))
                                 << "45474.5";
    // Berlin clocks jump from 02:00 to 03:00 on this date, so only two hours have elapsed since
    // midnight. The clock shows three, and 3/24 = 0.125 is expected; two elapsed hours would give
    // 0.0833.
    QTest::newRow("morning after the clock change")
            << "C" << QDateTime(QDate(2024, 3, 31), QTime(3, 0), QTimeZone("Europe/Berlin")) << "45382.125";
}

void TestServerConfig::dayCount()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    // A time zone that the system does not know gives an invalid QDateTime. The row then stops
    // here instead of failing later with a puzzling number.
    QVERIFY(moment.isValid());
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(DayCount(moment), expected);
}

// The first three GUID fields appear with their bytes reversed, and the last eight bytes keep
// their order. So 12345678 becomes 78563412, 9ABC becomes BC9A and DEF0 becomes F0DE, while
// 1122334455667788 stays as it is. Letters are upper case, and there are no braces or dashes.
void TestServerConfig::newInstallID_storedByteOrder_data()
{
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mixed fields") << "{12345678-9ABC-DEF0-1122-334455667788}"
                                  << "78563412BC9AF0DE1122334455667788";
    QTest::newRow("bytes below 16 keep their zero") << "{0102030a-0b0c-0d0e-0f00-a1b2c3d4e5f6}"
                                                    << "0A0302010C0B0E0D0F00A1B2C3D4E5F6";
    QTest::newRow("null guid") << "{00000000-0000-0000-0000-000000000000}"
                               << "00000000000000000000000000000000";
}

void TestServerConfig::newInstallID_storedByteOrder()
{
    QFETCH(QString, guid);
    QFETCH(QString, expected);
    const QUuid uuid(guid);
    // The lambda holds its own copy of the GUID, so it stays valid after this method returns and
    // until init clears the source for the next row.
    platform::setGuidSourceForTesting([uuid] { return uuid; });
    QCOMPARE(NewInstallID(), expected);
}

// When stored is false, the setting is not written at all and storedValue is ignored. That keeps a
// missing setting apart from one that exists but is empty; both must lead to a new ID.
void TestServerConfig::getInstallID_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedValue");
    QTest::addColumn<QString>("expected");
    const QString fresh = QStringLiteral("78563412BC9AF0DE1122334455667788");
    QTest::newRow("no setting: created and saved") << false << QString() << fresh;
    QTest::newRow("empty setting: created and saved") << true << QString() << fresh;
    QTest::newRow("stored ID is used as it is") << true << "00112233445566778899AABBCCDDEEFF"
                                                << "00112233445566778899AABBCCDDEEFF";
}

void TestServerConfig::getInstallID()
{
    QFETCH(bool, stored);
    QFETCH(QString, storedValue);
    QFETCH(QString, expected);
    if (stored)
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), storedValue);
    const QUuid uuid(QStringLiteral("{12345678-9ABC-DEF0-1122-334455667788}"));
    platform::setGuidSourceForTesting([uuid] { return uuid; });

    // The call comes first because it does the work: the two checks after it look at its side
    // effects, the global variable and the saved setting. In the stored row they show that the
    // setting was not overwritten with the new GUID.
    QCOMPARE(GetInstallID(), expected);
    QCOMPARE(g_sInstallID, expected);
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID")), expected);
}

// No GUID source is set here, so the first ID is not known in advance and only its form is
// checked: 32 upper-case hex digits.
void TestServerConfig::getInstallID_keptForTheRun()
{
    const QString first = GetInstallID();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(first).hasMatch());
    // Neither a changed store nor a new GUID changes the ID within the run.
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), QStringLiteral("FFFF"));
    QCOMPARE(GetInstallID(), first);
    // The reset stands for a new run: the ID held in memory is dropped and the setting is read
    // again. FFFF comes back unchanged although it is far shorter than 32 digits, so a stored ID
    // is not checked for its form.
    ResetConfigForTesting();
    QCOMPARE(GetInstallID(), QStringLiteral("FFFF"));
}

// Placeholder names match only in exact upper case and with both braces. Anything else, such as
// {OTHER} or {install_id}, must pass through untouched. A placeholder that occurs more than once
// is replaced at each place.
void TestServerConfig::replaceCommonPlaceholders_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("expected"); // "<DAY>" stands for a day count of the moment

    QTest::newRow("install ID twice") << "C"
                                      << "http://h/a?i={INSTALL_ID}&j={INSTALL_ID}"
                                      << "http://h/a?i=ID0123&j=ID0123";
    QTest::newRow("lower case left alone") << "C"
                                           << "http://h/a?i={install_id}&b={bild}&r={Bild}"
                                           << "http://h/a?i={install_id}&b={bild}&r={Bild}";
    QTest::newRow("all three") << "C"
                               << "http://h/{BILD}/x?r={NO_CACHE_RANDOM_VALUE}&id={INSTALL_ID}&b={BILD}"
                               << "http://h/26/x?r=<DAY>&id=ID0123&b=26";
    // The comma of the day count goes in unencoded.
    QTest::newRow("no URL encoding") << "ru_RU"
                                     << "http://h/?r={NO_CACHE_RANDOM_VALUE}"
                                     << "http://h/?r=<DAY>";
    QTest::newRow("no placeholders") << "C"
                                     << "http://h/get?id=5&x={OTHER}"
                                     << "http://h/get?id=5&x={OTHER}";
    QTest::newRow("unclosed brace") << "C"
                                    << "http://h/?i={INSTALL_ID"
                                    << "http://h/?i={INSTALL_ID";
}

void TestServerConfig::replaceCommonPlaceholders()
{
    QFETCH(QString, locale);
    QFETCH(QString, tmpl);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    // init has cleared the cached ID, so the replacement reads this short value from the settings
    // and the expected text can be fixed.
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), QStringLiteral("ID0123"));

    // The day count inside the result cannot be predicted, so it is bracketed by one taken just
    // before and one just after. If the second changes between the calls, the result must equal
    // one of the two.
    const QString before = DayCount();
    const QString result = ReplaceCommonPlaceholders(tmpl);
    const QString after = DayCount();
    // The day count is the current moment: either side of a second's tick will do.
    QString expectedBefore = expected;
    QString expectedAfter = expected;
    expectedBefore.replace(QStringLiteral("<DAY>"), before);
    expectedAfter.replace(QStringLiteral("<DAY>"), after);
    QVERIFY2(result == expectedBefore || result == expectedAfter, qPrintable(result));
}

void TestServerConfig::replaceCommonPlaceholders_freshDayCountEachCall()
{
    // Two placeholders in one template must receive the same text, which shows that the day count
    // is taken once per call and not once per placeholder.
    const QString tmpl = QStringLiteral("{NO_CACHE_RANDOM_VALUE}|{NO_CACHE_RANDOM_VALUE}");
    const QString first = ReplaceCommonPlaceholders(tmpl);
    const QStringList parts = first.split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0], parts[1]);
    const QTime start = QTime::currentTime();
    // The day count changes only with a whole second, so a second call made at once could give the
    // same text. The start time is read after the first call, so a changed second guarantees a
    // later moment.
    QTRY_VERIFY(QTime::currentTime().second() != start.second());
    QVERIFY(ReplaceCommonPlaceholders(tmpl) != first);
}

// An empty setting or override in a row means that there is none. The override goes before the
// setting, the setting before the built-in address, and the result ends in exactly one slash,
// whether or not the input had it.
void TestServerConfig::homeAddress_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << QString() << QString() << "http://127.0.0.1:8642/";
    QTest::newRow("setting, slash added")
            << "http://127.0.0.1:9000/lib" << QString() << "http://127.0.0.1:9000/lib/";
    QTest::newRow("setting with slash") << "http://127.0.0.1:9000/" << QString() << "http://127.0.0.1:9000/";
    QTest::newRow("override wins") << "http://127.0.0.1:9000/"
                                   << "http://127.0.0.1:7000"
                                   << "http://127.0.0.1:7000/";
}

void TestServerConfig::homeAddress()
{
    QFETCH(QString, setting);
    QFETCH(QString, override);
    QFETCH(QString, expected);
    // An empty value is not saved, so the default row tests a missing setting and not an empty
    // one.
    if (!setting.isEmpty())
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress"), setting);
    SetHomeAddress(override);
    QCOMPARE(HomeAddress(), expected);
}

namespace {

// "GET <path>?<query>" split into the path and its query items, undecoded.
struct LoggedRequest {
    QString path;
    QMap<QString, QString> items;
};

// Splits at the first '?' and at the first '=' of each item, so later ones stay in the value. "GET
// /update.xml?id=AB&b=26" gives the path /update.xml and the items id=AB and b=26. A repeated key
// keeps its last value, and a line without '?' gives no items.
LoggedRequest parseLogLine(const QString &line)
{
    LoggedRequest r;
    QString target = line;
    if (target.startsWith(QStringLiteral("GET ")))
        target = target.mid(4);
    r.path = target.section(QLatin1Char('?'), 0, 0);
    const QString query = target.section(QLatin1Char('?'), 1);
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        r.items.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
    return r;
}

} // namespace

// The fraction is optional in both patterns because a request sent exactly at midnight has a day
// count without one.
void TestServerConfig::configRequest_url_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("dayPattern");
    QTest::newRow("point locale") << "C"
                                  << "[0-9]+(\\.[0-9]+)?";
    // The comma travels as it is.
    QTest::newRow("comma locale") << "ru_RU"
                                  << "[0-9]+(,[0-9]+)?";
}

void TestServerConfig::configRequest_url()
{
    QFETCH(QString, locale);
    QFETCH(QString, dayPattern);
    QLocale::setDefault(QLocale(locale));
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"),
                QStringLiteral("00112233445566778899AABBCCDDEEFF"));

    // Reading any value triggers the download; the request it causes is what this test is about.
    QCOMPARE(GetConfigValue(QStringLiteral("client-bild-required")), QStringLiteral("26"));
    const QStringList log = server.requestLog();
    QCOMPARE(log.size(), 1);
    // The pattern is anchored at both ends, so it also fixes the order of the parameters and rules
    // out extra ones. The install ID is saved beforehand, which leaves the day count as the only
    // variable part.
    const QRegularExpression expected(
            QStringLiteral(
                    "^GET /client-config\\.xml\\?tm=%1&installID=00112233445566778899AABBCCDDEEFF&bild=26$")
                    .arg(dayPattern));
    QVERIFY2(expected.match(log.first()).hasMatch(), qPrintable(log.first()));
}

void TestServerConfig::configDocument_fetchedOncePerRun()
{
    // The server is started with values that differ from 26, so the checks can tell which element
    // was read. {HOST} stands for the server address without the final slash, hence the slash
    // after it here and none before "get" in the expected URL.
    BookServer server(QList<TestBook>{},
                      {QStringLiteral("--last-bild"), QStringLiteral("27"), QStringLiteral("--last-bild-url"),
                       QStringLiteral("{HOST}/get/new.html")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());

    QCOMPARE(GetConfigValue(QStringLiteral("client-bild-required")), QStringLiteral("26"));
    QCOMPARE(GetConfigValue(QStringLiteral("last-client-bild")), QStringLiteral("27"));
    QCOMPARE(GetConfigValue(QStringLiteral("last-client-bild/@url")),
             server.baseUrl() + QStringLiteral("get/new.html"));
    // A changed server is not asked again within the run.
    QVERIFY(server.set(QStringLiteral("last-bild"), QStringLiteral("30")));
    QCOMPARE(GetConfigValue(QStringLiteral("last-client-bild")), QStringLiteral("27"));
    // Four reads, one of them after the change on the server, have led to one request. The set
    // call does not count, since control requests are not logged.
    QCOMPARE(server.requestLog().size(), 1);
}

void TestServerConfig::configDocument_failureNotCached_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::newRow("server error") << "status"
                                  << "503 Service Unavailable";
    QTest::newRow("not found") << "status"
                               << "404";
    QTest::newRow("malformed document") << "badxml" << QString();
    QTest::newRow("connection closed") << "close" << QString();
}

// A failed download must raise AppError and leave nothing in the cache, so that the next read asks
// the server again and succeeds without a restart.
void TestServerConfig::configDocument_failureNotCached()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());
    // The count of -1 keeps the fault in place until clearFaults. A repeated request therefore
    // fails as well and cannot hide the error.
    QVERIFY(server.setFault(QStringLiteral("config"), kind, -1, value));

    QVERIFY_THROWS_EXCEPTION(AppError, GetConfigValue(QStringLiteral("client-bild-required")));
    // The network layer may resend once on its own after a dropped connection.
    const qsizetype failedRequests = server.requestLog().size();
    QVERIFY(failedRequests >= 1);
    QVERIFY(server.clearFaults());
    QCOMPARE(GetConfigValue(QStringLiteral("client-bild-required")), QStringLiteral("26"));
    QCOMPARE(server.requestLog().size(), failedRequests + 1);
}

void TestServerConfig::getConfigValue_pathSelectsNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no such element") << "no-such-value";
    QTest::newRow("no such attribute") << "last-client-bild/@page";
    QTest::newRow("case matters") << "Client-Bild-Required";
}

// A path that selects nothing is an error naming that path, not an empty result. The lookup
// failure must not discard the document, which has loaded correctly.
void TestServerConfig::getConfigValue_pathSelectsNothing()
{
    QFETCH(QString, path);
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());

    try {
        GetConfigValue(path);
        // QFAIL records the failure and returns from the method; it does not throw an AppError, so
        // the handler below cannot swallow it.
        QFAIL("no error for a missing value");
    } catch (const AppError &e) {
        QVERIFY(e.description().contains(path));
    }
    // The document itself loaded: it stays cached.
    QCOMPARE(GetConfigValue(QStringLiteral("client-bild-required")), QStringLiteral("26"));
    QCOMPARE(server.requestLog().size(), 1);
}

// The same broken document is loaded twice: directly through XmlDocument to learn what the parser
// reports, then through LoadXmlRoot. The exception must carry the same three values, so the test
// does not depend on the wording of the parser's messages.
void TestServerConfig::loadXmlRoot_errorCarriesParseError()
{
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    QVERIFY(server.setFault(QStringLiteral("config"), QStringLiteral("badxml")));
    const QString url = server.baseUrl() + QStringLiteral("client-config.xml");

    platform::XmlDocument direct;
    // Loading must be synchronous, because the parse error is read on the lines that follow and
    // serves as the reference for the rest of the test.
    direct.setAsync(false);
    direct.load(url);
    QVERIFY(direct.parseError().errorCode != 0);

    try {
        LoadXmlRoot(url);
        QFAIL("no error for a malformed document");
    } catch (const AppError &e) {
        QCOMPARE(e.number(), direct.parseError().errorCode);
        QCOMPARE(e.source(), direct.parseError().srcText);
        QCOMPARE(e.description(), direct.parseError().reason);
    }

    // With the fault gone, the same address must give a usable root element, so the earlier
    // failure came from the document and not from the URL.
    QVERIFY(server.clearFaults());
    const platform::XmlNode root = LoadXmlRoot(url);
    QCOMPARE(root.nodeName(), QStringLiteral("client-config"));
    QCOMPARE(root.selectSingleNode(QStringLiteral("client-bild-required")).nodeTypedValue(),
             QStringLiteral("26"));
}

// Follows the client's real sequence: read the configuration, take the update address from it,
// fill in the placeholders and send the second request. The two requests must agree on install ID
// and build but carry different day counts.
void TestServerConfig::twoRequests_sameInstallIdAndBuild_freshDayCount()
{
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());

    QString updateTemplate = GetConfigValue(QStringLiteral("incremental-update-url"));
    QVERIFY(updateTemplate.contains(QStringLiteral("{INSTALL_ID}")));
    const QTime first = QTime::currentTime();
    // The configuration request was sent before the time was noted, so once the second has
    // changed, the day count of the next request must differ from the one already sent.
    QTRY_VERIFY(QTime::currentTime().second() != first.second());
    // The update time is filled in here by the test. ReplaceCommonPlaceholders then handles the
    // shared placeholders, and LoadXmlRoot sends the request.
    LoadXmlRoot(ReplaceCommonPlaceholders(
            updateTemplate.replace(QStringLiteral("{LAST_UPDATE_UNIXTIME}"), QStringLiteral("0"))));

    const QStringList log = server.requestLog();
    QCOMPARE(log.size(), 2);
    const LoggedRequest config = parseLogLine(log[0]);
    const LoggedRequest update = parseLogLine(log[1]);
    QCOMPARE(config.path, QStringLiteral("/client-config.xml"));
    QCOMPARE(update.path, QStringLiteral("/update.xml"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                    .match(config.items.value(QStringLiteral("installID")))
                    .hasMatch());
    // The two addresses name their parameters differently: id, b and r in the update request
    // correspond to installID, bild and tm in the configuration request.
    QCOMPARE(update.items.value(QStringLiteral("id")), config.items.value(QStringLiteral("installID")));
    QCOMPARE(config.items.value(QStringLiteral("bild")), QStringLiteral("26"));
    QCOMPARE(update.items.value(QStringLiteral("b")), QStringLiteral("26"));
    QVERIFY(!update.items.value(QStringLiteral("r")).isEmpty());
    QVERIFY(update.items.value(QStringLiteral("r")) != config.items.value(QStringLiteral("tm")));
    // No ID was stored at the start, so this also shows that the ID created for the first request
    // was saved for later runs.
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID")),
             config.items.value(QStringLiteral("installID")));
}

void TestServerConfig::timeoutSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("expectedMs");
    QTest::addColumn<QString>("note"); // what the reasons shown add: the bound it was brought within
    QTest::newRow("missing") << QString() << 30000 << QString();
    QTest::newRow("seconds") << "5" << 5000 << QString();
    QTest::newRow("not a number") << "soon" << 30000 << QString();
    QTest::newRow("zero") << "0" << 30000 << QString();
    QTest::newRow("an hour, the most") << "3600" << 3600000 << QString();
    QTest::newRow("past the bound: an hour, named")
            << "999999999" << 3600000
            << QString::fromUtf8("TimeoutSeconds=999999999 больше допустимого: взято 3600 с");
}

void TestServerConfig::timeoutSetting()
{
    QFETCH(QString, setting);
    QFETCH(int, expectedMs);
    QFETCH(QString, note);
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SetHomeAddress(server.baseUrl());
    if (!setting.isNull())
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("TimeoutSeconds"), setting);
    platform::XmlDocument::setTimeoutMs(1);

    GetConfigValue(QStringLiteral("client-bild-required"));
    QCOMPARE(platform::XmlDocument::timeoutMs(), expectedMs);
    QCOMPARE(platform::context().timeoutNote, note);
}

void TestServerConfig::transferDeadline_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<QStringList>("settings"); // key=value of section Misc
    QTest::addColumn<qint64>("expectedSeconds");
    QTest::addColumn<QString>("what");
    const qint64 mb = 1024 * 1024;
    // By default what a document of the size limit needs at 1 KB/s, after 30 s for its head.
    QTest::newRow("configuration document, default")
            << "ConfigDeadlineSeconds" << mb << QStringList() << qint64(30 + 1024)
            << QString::fromUtf8("предел ConfigDeadlineSeconds");
    QTest::newRow("portion, default")
            << "PortionDeadlineSeconds" << 64 * mb << QStringList() << qint64(30 + 65536)
            << QString::fromUtf8("предел PortionDeadlineSeconds");
    QTest::newRow("book, default") << "BookDeadlineSeconds" << 1024 * mb << QStringList()
                                   << qint64(30 + 1048576) << QString::fromUtf8("предел BookDeadlineSeconds");
    QTest::newRow("the default follows the rate and the wait")
            << "PortionDeadlineSeconds" << 64 * mb
            << QStringList{"MinRateBytesPerSecond=65536", "TimeoutSeconds=10"} << qint64(10 + 1024)
            << QString::fromUtf8("предел PortionDeadlineSeconds");
    QTest::newRow("no minimum rate: reckoned at 1 KB/s")
            << "ConfigDeadlineSeconds" << mb << QStringList{"MinRateBytesPerSecond=0"} << qint64(30 + 1024)
            << QString::fromUtf8("предел ConfigDeadlineSeconds");
    QTest::newRow("set") << "BookDeadlineSeconds" << 1024 * mb << QStringList{"BookDeadlineSeconds=600"}
                         << qint64(600) << QString::fromUtf8("предел BookDeadlineSeconds");
    QTest::newRow("past the bound, named")
            << "BookDeadlineSeconds" << 1024 * mb << QStringList{"BookDeadlineSeconds=99999999999"}
            << qint64(2000000)
            << QString::fromUtf8("BookDeadlineSeconds=99999999999 больше "
                                 "допустимого: взято 2000000 с");
    QTest::newRow("a huge limit stays within the bound")
            << "BookDeadlineSeconds" << (qint64(1) << 40) << QStringList() << qint64(2000000)
            << QString::fromUtf8("предел BookDeadlineSeconds");
}

void TestServerConfig::transferDeadline()
{
    QFETCH(QString, key);
    QFETCH(qint64, limitBytes);
    QFETCH(QStringList, settings);
    QFETCH(qint64, expectedSeconds);
    QFETCH(QString, what);
    for (const QString &kv : settings)
        SaveSetting(QStringLiteral("Misc"), kv.section(QLatin1Char('='), 0, 0),
                    kv.section(QLatin1Char('='), 1));
    const TransferDeadline d = TransferDeadlineFor(key.toLatin1().constData(), limitBytes);
    QCOMPARE(qint64(d.ms), expectedSeconds * 1000);
    QCOMPARE(d.what, what);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included after it because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
