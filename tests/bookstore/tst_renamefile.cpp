#include "bookstore/renamefile.h"
#include "msgboxresponder.h"
#include "platform/msgbox.h"
#include "testfiles.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRenameFile : public QObject {
    Q_OBJECT

private slots:
    void freeTarget_movesWithoutAsking();
    void existingTarget_answerDecides_data();
    void existingTarget_answerDecides();
    void retry_repeatsUntilTheRenameWorks();
    void refused_showsTheSystemsReasonInRussian_data();
    void refused_showsTheSystemsReasonInRussian();
};

void TestRenameFile::freeTarget_movesWithoutAsking()
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.tmp"));
    const QString to = dir.filePath(QStringLiteral("Автор - Книга.[5].txt"));
    QVERIFY(writeFile(from, "text"));
    MsgBoxResponder boxes;
    QVERIFY(modTools::RenameFile(from, to));
    QVERIFY(!QFile::exists(from));
    QCOMPARE(readFile(to), QByteArray("text"));
    QVERIFY(boxes.shown().isEmpty());
}

void TestRenameFile::existingTarget_answerDecides_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    // Ignore gives true although nothing was moved: the test below finds both files as they were.
    // A true result therefore does not prove that the target holds the new data.
    QTest::newRow("Ignore goes on as if renamed") << int(MsgIgnore) << true;
    QTest::newRow("Abort gives up") << int(MsgAbort) << false;
    // Cancel is not among the box's buttons; it stands for an answer the function does not know.
    QTest::newRow("any other answer gives up") << int(MsgCancel) << false;
}

// A user's file under the target name is never replaced, whatever the answer.
void TestRenameFile::existingTarget_answerDecides()
{
    QFETCH(int, answer);
    QFETCH(bool, result);
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new.tmp"));
    const QString to = dir.filePath(QStringLiteral("mine.txt"));
    QVERIFY(writeFile(from, "downloaded"));
    QVERIFY(writeFile(to, "the user's own"));

    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка!"), answer);
    QCOMPARE(modTools::RenameFile(from, to), result);
    QVERIFY(boxes.verifyAllShown());

    QCOMPARE(readFile(to), QByteArray("the user's own"));
    QCOMPARE(readFile(from), QByteArray("downloaded"));
    const MsgBoxResponder::Box box = boxes.shown().constFirst();
    QCOMPARE(box.style, int(MsgWarningAbortRetryIgnore));
    QCOMPARE(box.title, QStringLiteral("Ошибка!"));
    const QString head = QStringLiteral("Ошибка при попытке переименовать файл \"%1\" в \"%2\"\r\n")
                                 .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
    QVERIFY2(box.text.startsWith(head), qPrintable(box.text));
    QVERIFY2(box.text.size() > head.size(), "the reason follows the paths");
}

void TestRenameFile::retry_repeatsUntilTheRenameWorks()
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new.tmp"));
    const QString to = dir.filePath(QStringLiteral("busy.txt"));
    QVERIFY(writeFile(from, "downloaded"));
    QVERIFY(writeFile(to, "in the way"));

    // The target is in the way for three tries; the user clears it before the fourth.
    int boxes = 0;
    const MsgBoxHandler previous = setMsgBoxHandler([&](const QString &, int style, const QString &) {
        ++boxes;
        if (style != MsgWarningAbortRetryIgnore)
            return int(MsgAbort);
        if (boxes == 3)
            QFile::remove(to);
        return int(MsgRetry);
    });
    const bool renamed = modTools::RenameFile(from, to);
    setMsgBoxHandler(previous);

    QVERIFY(renamed);
    QCOMPARE(boxes, 3);
    QCOMPARE(readFile(to), QByteArray("downloaded"));
    QVERIFY(!QFile::exists(from));
}

void TestRenameFile::refused_showsTheSystemsReasonInRussian_data()
{
    QTest::addColumn<bool>("sourceThere");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing source") << false << QStringLiteral("book.txt")
                                    << QStringLiteral("Исходный файл не существует.");
    // The name has 300 + 4 = 304 characters, more than the 255 bytes that common file systems
    // allow, so the system refuses it although the source is there.
    QTest::newRow("name too long")
            << true << QString(300, QLatin1Char('x')) + QStringLiteral(".txt")
            << QStringLiteral("Не удалось открыть файл назначения: Слишком длинное имя файла");
}

void TestRenameFile::refused_showsTheSystemsReasonInRussian()
{
    QFETCH(bool, sourceThere);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new.tmp"));
    if (sourceThere)
        QVERIFY(writeFile(from, "downloaded"));
    const QString to = dir.filePath(target);
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка!"), MsgAbort);
    QVERIFY(!modTools::RenameFile(from, to));
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(QFile::exists(from), sourceThere);
    const QString text = boxes.shown().constFirst().text;
    QCOMPARE(text.mid(text.indexOf(QStringLiteral("\r\n")) + 2), reason);
}

// No GUI application is needed, since the boxes are answered by handlers.
QTEST_GUILESS_MAIN(TestRenameFile)
#include "tst_renamefile.moc"
