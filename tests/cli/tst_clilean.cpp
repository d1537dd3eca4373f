// The command line's Qt-free readers held to Qt's own, which the rest of the program (and the
// command line before) reads the same things with: the option parser, the date, the engine's
// texts and fractions as shown, the data folder's paths.
#include "catalog/catalog.h"
#include "cli/optiontable.h"
#include "cli/searchcommand.h"
#include "cli/searchprint.h"
#include "platform/dataplace.h"
#include "platform/qttexts.h"
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

QString str(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// What the toolkit's parser makes of the line with the command's options, in the same words.
struct QtReading {
    bool ok = false;
    QString error;
    QStringList found; // "name=value" of every option, in the table's order
    QStringList positional;
};

QtReading qtRead(const cli::CommandInfo &command, const QStringList &args)
{
    QCommandLineParser parser;
    QList<QCommandLineOption> options;
    // The table's options in full: the command's own, then the shared ones.
    for (const cli::OptionInfo &o : command.own)
        options << QCommandLineOption(QString::fromUtf8(o.name), QString::fromUtf8(o.description),
                                      o.valueName ? QString::fromUtf8(o.valueName) : QString());
    if (command.server)
        options << QCommandLineOption(QStringLiteral("home"), QString(), QStringLiteral("URL"));
    options << QCommandLineOption(QStringLiteral("data"), QString(), QStringLiteral("DIR"))
            << QCommandLineOption(QStringLiteral("catalog"), QString(), QStringLiteral("FILE"))
            << QCommandLineOption(QStringLiteral("books"), QString(), QStringLiteral("DIR"))
            << QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString())
            << QCommandLineOption(QStringLiteral("version"), QString());
    parser.addOptions(options);
    QtReading r;
    r.ok = parser.parse(QStringList{QStringLiteral("x")} + args);
    if (!r.ok) {
        r.error = parser.errorText();
        return r;
    }
    for (const QCommandLineOption &o : options)
        if (parser.isSet(o))
            r.found << o.names().constLast() + QLatin1Char('=') + parser.value(o);
    r.positional = parser.positionalArguments();
    return r;
}

QtReading ourRead(const cli::CommandInfo &command, const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &a : args)
        list.push_back(a.toStdString());
    cli::ParsedLine line;
    std::string text;
    const cli::LineEnd end = cli::readCommandLine(command, list, line, text);
    QtReading r;
    r.ok = end != cli::LineEnd::Invalid;
    if (!r.ok) {
        r.error = str(text);
        return r;
    }
    std::vector<const char *> names;
    for (const cli::OptionInfo &o : command.own)
        names.push_back(o.name);
    if (command.server)
        names.push_back("home");
    for (const char *n : {"data", "catalog", "books", "help", "version"})
        names.push_back(n);
    for (const char *n : names)
        if (line.isSet(n))
            r.found << QString::fromUtf8(n) + QLatin1Char('=') + str(line.value(n));
    for (const std::string &p : line.positional())
        r.positional << str(p);
    return r;
}

} // namespace

class TestCliLean : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { platform::installParserTexts(); }
    void commandLine_readAsTheToolkitReadsIt_data();
    void commandLine_readAsTheToolkitReadsIt();
    void help_laidOutAsTheToolkitLaysItOut();
    void sinceDay_asTheToolkitsDate();
    void engineTexts_shownAsTheToolkitShowsThem();
    void fractions_shownAsTheToolkitShowsThem();
    void dataFolderPaths_asTheToolkitsPaths_data();
    void dataFolderPaths_asTheToolkitsPaths();
};

void TestCliLean::commandLine_readAsTheToolkitReadsIt_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    const auto row = [](const char *name, const char *command, const QStringList &args) {
        QTest::newRow(name) << QString::fromUtf8(command) << args;
    };
    row("nothing", "search", {});
    row("values both ways", "search", {"--author", "a b", "--title=*x*", "--series="});
    row("a value that looks like an option", "search", {"--author", "--json"});
    row("a value of one dash", "search", {"--title", "-"});
    row("an option again: the last value", "search", {"--author=x", "--author", "y", "--json", "--json"});
    row("unknown", "search", {"--autor", "x"});
    row("unknown short options", "search", {"-ab"});
    row("unknown, then known", "search", {"-xh"});
    row("unknown with a value", "search", {"--bogus=1", "--title", "t"});
    row("an empty name", "search", {"--=x"});
    row("value missing", "search", {"--author", "x", "--title"});
    row("value where none goes", "search", {"--json=1"});
    row("short switch with a value", "search", {"-h=1"});
    row("help", "search", {"-h"});
    row("help among others", "search", {"--author", "x", "--help", "y"});
    row("double dash", "search", {"--", "--json", "-h"});
    row("a lone dash", "search", {"-"});
    row("words", "search", {"x", "--json", "y"});
    row("letters outside ASCII", "search", {"--автор", "Толстой"});
    row("two errors: the missing value is told", "search", {"--bogus", "--since"});
    row("serve's own", "serve", {"--port", "80", "--bind=0.0.0.0", "--set-password"});
    row("serve, a value after =", "serve", {"--port=", "--clear-password=x"});
    row("get with an ID", "get", {"12", "--home", "http://127.0.0.1:9/"});
    row("sync --version", "sync", {"--version", "--home"});
}

// The same options set with the same values, the same positional arguments, or the same
// Russian error text.
void TestCliLean::commandLine_readAsTheToolkitReadsIt()
{
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    const cli::CommandInfo *info = cli::findCommand(command.toStdString());
    QVERIFY(info);
    const QtReading qt = qtRead(*info, args);
    const QtReading ours = ourRead(*info, args);
    QCOMPARE(ours.ok, qt.ok);
    QCOMPARE(ours.error, qt.error);
    QCOMPARE(ours.found, qt.found);
    QCOMPARE(ours.positional, qt.positional);
}

// Every command's help as the toolkit's parser wrote it, descriptions broken at the same spaces.
void TestCliLean::help_laidOutAsTheToolkitLaysItOut()
{
    for (const cli::CommandInfo &c : cli::commandTable()) {
        QCommandLineParser parser;
        for (const cli::OptionInfo &o : c.own)
            parser.addOption(QCommandLineOption(QString::fromUtf8(o.name), QString::fromUtf8(o.description),
                                                o.valueName ? QString::fromUtf8(o.valueName) : QString()));
        if (c.server)
            parser.addOption(QCommandLineOption(
                    QStringLiteral("home"),
                    QStringLiteral("Адрес сервера библиотеки (вместо настройки Misc/HomeAddress)."),
                    QStringLiteral("URL")));
        parser.addOption(QCommandLineOption(QStringLiteral("data"),
                                            QStringLiteral("Папка каталога tolvar.mdb и книг BOOKS."),
                                            QStringLiteral("DIR")));
        parser.addOption(QCommandLineOption(QStringLiteral("catalog"), QStringLiteral("Файл каталога."),
                                            QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(QStringLiteral("books"), QStringLiteral("Папка файлов книг."),
                                            QStringLiteral("DIR")));
        parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                            QStringLiteral("Эта справка.")));
        parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Версия программы.")));
        const QString expected = QStringLiteral("Использование: doradozuduzo-cli ")
                + QString::fromUtf8(c.usage) + QStringLiteral("\n\n")
                + parser.helpText().section(QLatin1Char('\n'), 1).trimmed() + QStringLiteral("\n\n")
                + str(cli::exitStatusText());
        QCOMPARE(str(cli::commandHelp(c)), expected);
    }
}

// Every form of the two the toolkit's date reads, and many it does not: the same days, the same
// refusals.
void TestCliLean::sinceDay_asTheToolkitsDate()
{
    QStringList texts{"01.06.2026", "2026-06-01", "29.02.2024",  "29.02.2023",  "2000-02-29", "1900-02-29",
                      "31.04.2026", "00.01.2026", "01.13.2026",  "01.01.0001",  "0000-01-01", "31.12.9999",
                      "19.01.2038", "20.01.2038", "01.01.1970",  "31.12.1969",  "1.06.2026",  "01.6.2026",
                      "2026-6-01",  "+1.06.2026", " 01.06.2026", "01.06.2026 ", "01/06/2026", "2026.06.01",
                      "",           "01.06.26",   "10000-01-01", "-001-01-01",  "٠١.٠٦.٢٠٢٦", "01-06-2026",
                      "2026-06-01T"};
    QRandomGenerator random(25);
    for (int i = 0; i < 2000; ++i) {
        const QDate day = QDate(1, 1, 1).addDays(random.bounded(3652059));
        texts << day.toString(i % 2 ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("yyyy-MM-dd"));
    }
    for (const QString &text : std::as_const(texts)) {
        QDate day = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
        if (!day.isValid())
            day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        int32_t seconds = 0;
        const bool read = cli::readSinceDay(text.toStdString(), seconds);
        QVERIFY2(read == day.isValid(), qPrintable(text));
        if (read)
            QVERIFY2(seconds == modTools::DateToUnix(day), qPrintable(text));
    }
}

// Texts and bytes of the engine as the toolkit's conversion from UTF-8 makes them: malformed
// bytes, overlong forms, surrogates, byte order marks, cut characters.
void TestCliLean::engineTexts_shownAsTheToolkitShowsThem()
{
    QList<QByteArray> cases{"",
                            "plain",
                            "\xEF\xBB\xBF",
                            "\xEF\xBB\xBF"
                            "BOM",
                            "t\xEF\xBB\xBFx",
                            "\xFF\x41",
                            "\xC0\xAF",
                            "\xE0\x80\xAF",
                            "\xED\xA0\x80",
                            "\xED\xBF\xBF",
                            "\xF4\x90\x80\x80",
                            "\xF0\x9F\x98",
                            "\xE2\x82",
                            "\x80\x80",
                            "\xC3\xA9t\xC3",
                            QByteArray("nul\0x", 5),
                            "\xEF\xBB\xBF\xEF\xBB\xBF",
                            "\xF0\x90\x90\x80"};
    QRandomGenerator random(7);
    static const unsigned char pieces[] = {'a',  0x00, 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xED,
                                           0xEF, 0xBB, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0x90, 0xA0};
    for (int i = 0; i < 3000; ++i) {
        QByteArray b;
        const int n = int(random.bounded(9));
        for (int k = 0; k < n; ++k)
            b += char(pieces[random.bounded(int(sizeof pieces))]);
        cases << b;
    }
    for (const QByteArray &bytes : std::as_const(cases)) {
        const std::string ours = cli::shownText(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                size_t(bytes.size()));
        QVERIFY2(QByteArray::fromStdString(ours) == QString::fromUtf8(bytes).toUtf8(),
                 bytes.toHex().constData());
    }
}

// A size or number the catalog holds as a fraction, written as the toolkit writes the value.
void TestCliLean::fractions_shownAsTheToolkitShowsThem()
{
    QList<double> values{0,
                         -0.0,
                         1.5,
                         100000,
                         120000,
                         12000000,
                         0.0001,
                         0.000123,
                         1e-5,
                         1e20,
                         1e21,
                         1e100,
                         5e-324,
                         1.0 / 3,
                         -7.25,
                         2.5,
                         1e15,
                         1e16,
                         123456789012345678.0,
                         std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
    QRandomGenerator random(9);
    for (int i = 0; i < 3000; ++i) {
        const double mantissa = random.generateDouble() * (i % 3 ? 10 : 1);
        values << std::ldexp(mantissa, int(random.bounded(-80, 80))) * (i % 2 ? -1 : 1)
               << std::round(mantissa * std::pow(10.0, double(random.bounded(0, 12))));
    }
    for (const double d : std::as_const(values))
        QCOMPARE(str(cli::shownFraction(d)), QVariant(d).toString());
}

void TestCliLean::dataFolderPaths_asTheToolkitsPaths_data()
{
    QTest::addColumn<QString>("dir");
    for (const char *dir : {"lib", "lib/", "./lib//x/../y", "../up", "/abs/./a/../b/", "//a//b", "/..",
                            "/../x", "/a/../..", "a/../..", "/", ".", "..", "дом/книги", "a b/#c"})
        QTest::newRow(dir) << QString::fromUtf8(dir);
}

// --data DIR as the window's option made it, and the user's data folder as the toolkit names it.
void TestCliLean::dataFolderPaths_asTheToolkitsPaths()
{
    QFETCH(QString, dir);
    QCOMPARE(str(platform::chosenDataFolder(dir.toStdString())), QDir::cleanPath(QDir(dir).absolutePath()));

    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    for (const QByteArray &home :
         {QByteArray("/home/u"), QByteArray("/"), QByteArray(), QByteArray("/a/../b/")}) {
        for (const QByteArray &data : {QByteArray(), QByteArray("/x//y/"), QByteArray("rel")}) {
            qputenv("HOME", home);
            qputenv("XDG_DATA_HOME", data);
            const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/DoradoZuduzoApp");
            QString withoutFinal = expected;
            withoutFinal.replace(QStringLiteral("//DoradoZuduzoApp"), QStringLiteral("/DoradoZuduzoApp"));
            QCOMPARE(str(platform::userDataFolder()), withoutFinal);
        }
    }
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
}

QTEST_GUILESS_MAIN(TestCliLean)
#include "tst_clilean.moc"
