#pragma once
#include "platform/msgbox.h"
#include <QList>
#include <QString>

// Answers MsgBox in tests from a script, and records every box shown.
//
//     MsgBoxResponder boxes;                        // installed from here to the end of scope
//     boxes.expect(QStringLiteral("Попробовать еще раз?"), MsgNo);
//     runTheCodeUnderTest();
//     QVERIFY(boxes.verifyAllShown());              // optional: the destructor checks too
//     QCOMPARE(boxes.shown().first().style, int(MsgErrorYesNo));
//
// Expected boxes come in the order they were queued; a box matches when its title or its text
// contains the fragment (exact, case-sensitive). A box that does not match the next expected one
// fails the running test and is answered as nobody would care: OK, Cancel, Abort or No. When the
// responder goes out of scope it puts back the handler that was there before (so responders nest,
// and a widget test gets the QMessageBox answerer back), and fails the test if an expected box
// never came. Works the same with the widget answerer installed: no window ever opens.
class MsgBoxResponder {
public:
    struct Box {
        QString text;
        int style = 0;
        QString title;
        int answer = 0; // what the code under test got back
        bool expected = false;
    };

    MsgBoxResponder();
    ~MsgBoxResponder();
    MsgBoxResponder(const MsgBoxResponder &) = delete;
    MsgBoxResponder &operator=(const MsgBoxResponder &) = delete;

    // Queues a box; `times` identical boxes in a row (a retry loop, say).
    MsgBoxResponder &expect(const QString &titleOrTextFragment, int answer, int times = 1);

    const QList<Box> &shown() const { return m_shown; }
    int pending() const { return int(m_expected.size()); }

    // True when every expected box has come and none unexpected; otherwise fails the test
    // with the list of what is missing (use inside QVERIFY).
    bool verifyAllShown();

private:
    struct Expectation {
        QString fragment;
        int answer;
    };
    int answer(const QString &text, int style, const QString &title);
    static int noChoiceAnswer(int style);

    QList<Expectation> m_expected;
    QList<Box> m_shown;
    MsgBoxHandler m_previous;
    bool m_failed = false;
    bool m_verified = false;
};
