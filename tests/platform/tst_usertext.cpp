#include "platform/networktext.h"
#include "platform/usertext.h"
#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

// The Russian texts that stand in for Qt's and the C library's English ones.
class TestUserText : public QObject {
    Q_OBJECT
private slots:
    void networkError_data();
    void networkError();
    void networkError_everyCodeHasARussianText();
    void httpStatus_data();
    void httpStatus();
    void fileError_data();
    void fileError();
    void fileError_whatTheSystemReallySays_data();
    void fileError_whatTheSystemReallySays();
    void size_data();
    void size();
    void rate_data();
    void rate();
};

namespace {

// Needs at least one Cyrillic letter and no Latin one; digits, spaces and punctuation belong to
// neither script and do not count. So "код 5" passes, while "", "123" and "Ошибка: disk" fail.
bool isRussian(const QString &text)
{
    bool cyrillic = false;
    for (QChar c : text) {
        if (c.script() == QChar::Script_Latin)
            return false;
        cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
    }
    return cyrillic;
}

} // namespace

void TestUserText::networkError_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << "Сервер закрыл соединение";
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << "Сервер отказал в соединении";
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << "Сервер не найден";
    QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << "Сервер не ответил вовремя";
    QTest::newRow("proxy refused") << int(QNetworkReply::ProxyConnectionRefusedError)
                                   << "Прокси-сервер отказал в соединении";
    QTest::newRow("no error") << int(QNetworkReply::NoError) << "";
    // 987 has no enumerator, so this row pins the fallback, which must carry the number itself.
    QTest::newRow("a code Qt may add later") << 987 << "Ошибка сети (код 987)";
}

void TestUserText::networkError()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    // The table holds plain ints, cast back here, which lets a row use a number outside the enum.
    QCOMPARE(platform::networkErrorText(QNetworkReply::NetworkError(error)), text);
}

void TestUserText::networkError_everyCodeHasARussianText()
{
    const QMetaEnum codes = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    // The list comes from the Qt in use, so a code that a newer Qt adds fails here until it gets
    // its own text.
    for (int i = 0; i < codes.keyCount(); ++i) {
        const auto code = QNetworkReply::NetworkError(codes.value(i));
        // NoError gives an empty text, which isRussian() would reject for want of a Cyrillic
        // letter.
        if (code == QNetworkReply::NoError)
            continue;
        const QString text = platform::networkErrorText(code);
        QVERIFY2(isRussian(text), codes.key(i));
        QVERIFY2(!text.contains(QStringLiteral("код")), codes.key(i)); // a text of its own, not the fallback
    }
}

void TestUserText::httpStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phrase");  // the server's
    QTest::addColumn<QString>("russian"); // empty: the server's phrase after the code
    for (const int common : {400, 401, 403, 404, 408, 429, 500, 502, 503, 504})
        QTest::addRow("%d", common) << common << QStringLiteral("Whatever The Server Says")
                                    << QStringLiteral("?");
    QTest::newRow("503, its text") << 503 << QStringLiteral("Service Unavailable")
                                   << QStringLiteral("Сервер временно недоступен (HTTP 503)");
    QTest::newRow("418 keeps the phrase") << 418 << QStringLiteral("I'm a teapot") << QString();
    QTest::newRow("507 without a phrase") << 507 << QString() << QString();
}

// The common statuses in Russian with their code, whatever phrase the server sent; any other
// keeps the server's phrase after the code.
void TestUserText::httpStatus()
{
    QFETCH(int, status);
    QFETCH(QString, phrase);
    QFETCH(QString, russian);
    const QString text = platform::httpStatusText(status, phrase);
    const QString code = QStringLiteral("HTTP %1").arg(status);
    if (russian.isEmpty()) {
        QCOMPARE(text, (code + QLatin1Char(' ') + phrase).trimmed());
        return;
    }
    const QString suffix = QStringLiteral(" (") + code + QLatin1Char(')');
    QVERIFY2(text.endsWith(suffix) && isRussian(text.chopped(suffix.size())), qPrintable(text));
    if (russian != QLatin1String("?"))
        QCOMPARE(text, russian);
}

void TestUserText::fileError_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("Qt, no source") << "Source file does not exist."
                                   << "Исходный файл не существует.";
    // Both sides of the colon are translated, Qt's phrase and the system's reason after it.
    QTest::newRow("Qt around errno") << "Cannot open destination file: File name too long"
                                     << "Не удалось открыть файл назначения: Слишком длинное имя файла";
    QTest::newRow("path kept, reason translated")
            << "Cannot create /home/u/BOOKS/a.txt for output: No space left on device"
            << "Не удалось создать /home/u/BOOKS/a.txt для записи: На диске не осталось места";
    // Cyrillic in the input does not prove that it is already translated: here only the path is
    // Russian. The trailing "for input" also moves in front of the path, whose spaces, dots and
    // brackets must survive.
    QTest::newRow("Cyrillic path inside an English phrase")
            << "Cannot open /home/u/BOOKS/Пушкин - Онегин.[3].txt for input"
            << "Не удалось открыть для чтения /home/u/BOOKS/Пушкин - Онегин.[3].txt";
    QTest::newRow("errno alone") << "No space left on device"
                                 << "На диске не осталось места";
    QTest::newRow("errno, permission") << "Permission denied"
                                       << "Доступ запрещён";
    QTest::newRow("errno, read-only") << "Read-only file system"
                                      << "Файловая система доступна только для чтения";
    QTest::newRow("already Russian (a Russian C library)") << "Слишком длинное имя файла"
                                                           << "Слишком длинное имя файла";
    // An unrecognised English reason is replaced as a whole, not shown in part.
    QTest::newRow("unknown English") << "Frobnication failed"
                                     << "Ошибка при работе с файлом";
    // No reason stays no text; the fallback is not for empty input.
    QTest::newRow("empty") << ""
                           << "";
}

void TestUserText::fileError()
{
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QCOMPARE(platform::fileErrorText(reason), text);
}

void TestUserText::fileError_whatTheSystemReallySays_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text"); // empty: any Russian text
    QTest::newRow("rename, no source") << "missing source"
                                       << "Исходный файл не существует.";
    QTest::newRow("rename, name too long") << "long name"
                                           << "";
    QTest::newRow("rename, target exists") << "target exists"
                                           << "";
    QTest::newRow("open in a missing folder") << "missing folder"
                                              << "Нет такого файла или папки";
    QTest::newRow("write, device full") << "device full"
                                        << "На диске не осталось места";
}

// The reasons come from the real file classes on this system, not from a list of guesses.
void TestUserText::fileError_whatTheSystemReallySays()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    // A new folder per row, removed at the end of the test, so a b.txt from one row cannot disturb
    // another.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.tmp"));
    // The other renames need a source that exists, or they would fail for the wrong reason.
    // Leaving the block closes the file before it is renamed.
    if (failure != QLatin1String("missing source")) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString reason;
    if (failure == QLatin1String("missing source")) {
        QFile f(source);
        QVERIFY(!f.rename(dir.filePath(QStringLiteral("b.txt"))));
        reason = f.errorString();
    } else if (failure == QLatin1String("long name")) {
        QFile f(source);
        // 304 characters, more than the 255 bytes that common file systems allow for one name.
        QVERIFY(!f.rename(dir.filePath(QString(300, QLatin1Char('x')) + QStringLiteral(".txt"))));
        reason = f.errorString();
    } else if (failure == QLatin1String("target exists")) {
        QFile other(dir.filePath(QStringLiteral("b.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QFile f(source);
        // QFile::rename() refuses to overwrite an existing file, so this fails although both names
        // are valid.
        QVERIFY(!f.rename(other.fileName()));
        reason = f.errorString();
    } else if (failure == QLatin1String("missing folder")) {
        QFile f(dir.filePath(QStringLiteral("no/such/folder.txt")));
        // Opening for writing creates a missing file but not the folders above it.
        QVERIFY(!f.open(QIODevice::WriteOnly));
        reason = f.errorString();
    } else if (failure == QLatin1String("device full")) {
        // On Linux this device can be opened, but writing to it fails as if the disk were full.
        QFile f(QStringLiteral("/dev/full"));
        if (!f.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        // Ten bytes fit in QFile's buffer, so the failure shows only when flush() hands them to
        // the device.
        f.write(QByteArray(10, 'x'));
        QVERIFY(!f.flush());
        reason = f.errorString();
    }
    QVERIFY(!reason.isEmpty());
    const QString shown = platform::fileErrorText(reason);
    // A text that starts with a path may hold Latin letters and fail isRussian(), so a leading
    // slash is accepted too.
    QVERIFY2(isRussian(shown) || shown.startsWith(QLatin1Char('/')),
             qPrintable(reason + QStringLiteral(" -> ") + shown));
    QVERIFY2(shown != QStringLiteral("Ошибка при работе с файлом"),
             qPrintable(reason)); // known, not the fallback
    if (!text.isEmpty())
        QCOMPARE(shown, text);
}

void TestUserText::size_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // The noun follows the number: 1 and 21 take "байт", 2 to 4 and 22 take "байта", 0 and 5 take
    // "байт".
    QTest::newRow("0") << qint64(0) << "0 байт";
    QTest::newRow("1") << qint64(1) << "1 байт";
    QTest::newRow("2") << qint64(2) << "2 байта";
    QTest::newRow("4") << qint64(4) << "4 байта";
    QTest::newRow("5") << qint64(5) << "5 байт";
    // 11 to 14 take "байт" whatever their last digit, also after hundreds: 111 and 114 do, but
    // 1023 ends in 23 and takes "байта".
    QTest::newRow("11") << qint64(11) << "11 байт";
    QTest::newRow("12") << qint64(12) << "12 байт";
    QTest::newRow("21") << qint64(21) << "21 байт";
    QTest::newRow("22") << qint64(22) << "22 байта";
    QTest::newRow("111") << qint64(111) << "111 байт";
    QTest::newRow("114") << qint64(114) << "114 байт";
    QTest::newRow("1023") << qint64(1023) << "1023 байта";
    QTest::newRow("1024") << qint64(1024) << "1,0 КБ";
    QTest::newRow("125 KB") << qint64(128000) << "125,0 КБ";
    // The unit is chosen with rounding in mind: 1048575 / 1024 is 1023.999, which would print as
    // "1024,0 КБ", so the text moves up to "1,0 МБ".
    QTest::newRow("just below 1 MB") << qint64(1048575) << "1,0 МБ";
    QTest::newRow("286.1 MB") << qint64(300000000) << "286,1 МБ";
    QTest::newRow("1.5 GB") << qint64(1610612736) << "1,5 ГБ";
    QTest::newRow("negative is nothing") << qint64(-1) << "0 байт";
}

void TestUserText::size()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(platform::sizeText(bytes), text);
}

void TestUserText::rate_data()
{
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << 512.0 << "512 байт/с";
    // To the nearest unit.
    QTest::newRow("2,7 bytes") << 2.7 << "3 байта/с";
    QTest::newRow("2,4 bytes") << 2.4 << "2 байта/с";
    QTest::newRow("0,6 bytes") << 0.6 << "1 байт/с";
    QTest::newRow("0,4 bytes") << 0.4 << "0 байт/с";
    QTest::newRow("1023,6 bytes is a kilobyte") << 1023.6 << "1,0 КБ/с";
    QTest::newRow("1,25 KB") << 1280.0 << "1,3 КБ/с";
    QTest::newRow("1.2 MB") << 1.2 * 1024 * 1024 << "1,2 МБ/с";
    QTest::newRow("KB") << 20480.0 << "20,0 КБ/с";
}

void TestUserText::rate()
{
    QFETCH(double, perSecond);
    QFETCH(QString, text);
    QCOMPARE(platform::rateText(perSecond), text);
}

QTEST_GUILESS_MAIN(TestUserText)
#include "tst_usertext.moc"
