/*
 * Checks MsgBox without a display, and the MsgBoxResponder that other tests use to answer boxes.
 * MsgBox passes each box to the installed handler and returns its answer; with an empty handler it
 * picks a default from the style. A responder installs itself as the handler for its lifetime,
 * hands out queued answers and puts the former handler back at its end. The handler is shared by
 * the whole process, so each test that sets one must also remove it. Two tests check failures that
 * the responder itself reports, using QEXPECT_FAIL.
 */
#include "msgboxresponder.h"
#include "platform/msgbox.h"
#include <QTest>

class TestMsgBox : public QObject {
    Q_OBJECT
private slots:
    void defaultAnswer_isTheHarmlessChoice_data();
    void defaultAnswer_isTheHarmlessChoice();
    void handler_receivesTheBoxAndItsAnswerIsReturned();
    void responder_answersInOrderAndRecords();
    void responder_restoresPreviousHandler();
    void responder_unexpectedBoxFailsTheTest_data();
    void responder_unexpectedBoxFailsTheTest();
    void responder_missingBoxFailsTheTest();
};

void TestMsgBox::defaultAnswer_isTheHarmlessChoice_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("warning OK") << int(MsgWarningOk) << int(MsgOk);
    QTest::newRow("error OK/Cancel") << int(MsgErrorOkCancel) << int(MsgCancel);
    QTest::newRow("abort/retry/ignore") << int(MsgWarningAbortRetryIgnore) << int(MsgAbort);
    QTest::newRow("error Yes/No") << int(MsgErrorYesNo) << int(MsgNo);
}

void TestMsgBox::defaultAnswer_isTheHarmlessChoice()
{
    QFETCH(int, style);
    QFETCH(int, answer);
    // An empty handler selects the defaults, whatever an earlier test may have installed.
    setMsgBoxHandler({});
    QCOMPARE(MsgBox(QStringLiteral("Текст"), style, QStringLiteral("Заголовок")), answer);
}

void TestMsgBox::handler_receivesTheBoxAndItsAnswerIsReturned()
{
    QString gotText, gotTitle;
    int gotStyle = 0;
    // The lambda writes to local variables by reference, so it must be uninstalled before this
    // function returns; the second setMsgBoxHandler call below does that.
    const MsgBoxHandler before = setMsgBoxHandler([&](const QString &text, int style, const QString &title) {
        gotText = text;
        gotStyle = style;
        gotTitle = title;
        return int(MsgRetry);
    });
    QVERIFY(!before); // the default is the empty handler
    QCOMPARE(MsgBox(QStringLiteral("Диск полон"), MsgWarningAbortRetryIgnore, QStringLiteral("Ошибка")),
             int(MsgRetry));
    QCOMPARE(gotText, QStringLiteral("Диск полон"));
    QCOMPARE(gotStyle, int(MsgWarningAbortRetryIgnore));
    QCOMPARE(gotTitle, QStringLiteral("Ошибка"));
    QVERIFY(setMsgBoxHandler({})); // hands back the one just installed
    QCOMPARE(MsgBox(QStringLiteral("x"), MsgErrorYesNo, QString()), int(MsgNo));
}

void TestMsgBox::responder_answersInOrderAndRecords()
{
    // Answers are used up in the order they were queued, and a fragment may match either the title
    // or the text. The first box matches by its title only; the second has the fragment after a
    // line break in its text. The repeat count of 2 makes 1 + 2 = 3 pending.
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка при загрузке"), MsgYes)        // by title
            .expect(QStringLiteral("Попробовать еще раз?"), MsgNo, 2); // by text, twice
    QCOMPARE(boxes.pending(), 3);

    QCOMPARE(MsgBox(QStringLiteral("Произошла ошибка"), MsgErrorYesNo,
                    QStringLiteral("Ошибка при загрузке данных")),
             int(MsgYes));
    QCOMPARE(MsgBox(QStringLiteral("Сбой.\r\n\r\nПопробовать еще раз?"), MsgErrorYesNo,
                    QStringLiteral("Ошибка!")),
             int(MsgNo));
    QCOMPARE(MsgBox(QStringLiteral("Попробовать еще раз?"), MsgErrorYesNo, QStringLiteral("Ошибка!")),
             int(MsgNo));
    QVERIFY(boxes.verifyAllShown());

    QCOMPARE(boxes.shown().size(), 3);
    const MsgBoxResponder::Box &first = boxes.shown().first();
    QCOMPARE(first.text, QStringLiteral("Произошла ошибка"));
    QCOMPARE(first.style, int(MsgErrorYesNo));
    QCOMPARE(first.title, QStringLiteral("Ошибка при загрузке данных"));
    QCOMPARE(first.answer, int(MsgYes));
    QVERIFY(first.expected);
}

void TestMsgBox::responder_restoresPreviousHandler()
{
    // Three handlers are stacked: this lambda, then outer, then inner. Each box must reach only
    // the top one, and the end of a scope uncovers the one below. A count of 1 at the end means
    // that just the last box came down to the lambda, answered with Ignore.
    int outerCalls = 0;
    const MsgBoxHandler saved = setMsgBoxHandler([&](const QString &, int, const QString &) {
        ++outerCalls;
        return int(MsgIgnore);
    });
    {
        MsgBoxResponder outer;
        outer.expect(QStringLiteral("внешний"), MsgOk);
        {
            MsgBoxResponder inner;
            inner.expect(QStringLiteral("внутренний"), MsgRetry);
            QCOMPARE(MsgBox(QStringLiteral("внутренний"), MsgWarningAbortRetryIgnore, QString()),
                     int(MsgRetry));
        }
        QCOMPARE(MsgBox(QStringLiteral("внешний"), MsgWarningOk, QString()), int(MsgOk));
        QCOMPARE(outer.shown().size(), 1);
    }
    QCOMPARE(MsgBox(QStringLiteral("снова"), MsgWarningOk, QString()), int(MsgIgnore));
    QCOMPARE(outerCalls, 1);
    setMsgBoxHandler(saved);
}

void TestMsgBox::responder_unexpectedBoxFailsTheTest_data()
{
    QTest::addColumn<QString>("expected"); // empty: nothing expected
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("nothing expected, Yes/No") << QString() << int(MsgErrorYesNo) << int(MsgNo);
    QTest::newRow("nothing expected, OK/Cancel") << QString() << int(MsgErrorOkCancel) << int(MsgCancel);
    QTest::newRow("another box expected")
            << QStringLiteral("Другой") << int(MsgWarningAbortRetryIgnore) << int(MsgAbort);
}

// An unexpected box still has to return something to the code under test, so it gets the harmless
// default for its style. In the last row the queued Retry must not be spent on the wrong box: the
// answer is Abort and one expectation stays pending.
void TestMsgBox::responder_unexpectedBoxFailsTheTest()
{
    QFETCH(QString, expected);
    QFETCH(int, style);
    QFETCH(int, answer);
    MsgBoxResponder boxes;
    if (!expected.isEmpty())
        boxes.expect(expected, MsgRetry);
    // The responder's failure is the one expected here; without it the comparison below XPASSes.
    QEXPECT_FAIL("", "an unexpected box must fail the test", Continue);
    const int got = MsgBox(QStringLiteral("Неожиданно"), style, QStringLiteral("Сюрприз"));
    QCOMPARE(got, answer);
    QCOMPARE(boxes.shown().size(), 1);
    QVERIFY(!boxes.shown().first().expected);
    QCOMPARE(boxes.pending(), expected.isEmpty() ? 0 : 1);
}

void TestMsgBox::responder_missingBoxFailsTheTest()
{
    {
        MsgBoxResponder boxes;
        boxes.expect(QStringLiteral("Никогда"), MsgOk);
        QEXPECT_FAIL("", "an expected box that never came must fail the test", Continue);
    } // the destructor notices
    // Catches a silent destructor. The expected failure would then still be waiting, and this
    // passing check would use it up and be reported as an unexpected pass.
    QVERIFY(true);
}

QTEST_GUILESS_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
