/*
 * Stands in for the program's message box handler while an object lives, answering each box from a
 * queue of expectations. The constructor installs a lambda that calls answer(), which compares a
 * box with the head of the queue, records it and returns the reply. verifyAllShown() reports what
 * is left in the queue, and the destructor calls it when the test has not. A responder that has
 * already reported a failure is not checked again on destruction.
 */
#include "msgboxresponder.h"
#include <QTest>
#include <cstdio>

namespace {

void failTest(const QString &message)
{
    // Outside a test function there is nothing to fail: say it loudly instead.
    if (QTest::currentTestFunction())
        QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
    else
        std::fprintf(stderr, "MsgBoxResponder: %s\n", message.toLocal8Bit().constData());
}

QString describe(const QString &text, int style, const QString &title)
{
    return QStringLiteral("[%1] \"%2\" (style %3)").arg(title, text).arg(style);
}

} // namespace

MsgBoxResponder::MsgBoxResponder()
{
    m_previous = setMsgBoxHandler([this](const QString &text, int style, const QString &title) {
        return answer(text, style, title);
    });
}

MsgBoxResponder::~MsgBoxResponder()
{
    // The installed lambda captures this object, so it has to be replaced before the object is
    // gone.
    setMsgBoxHandler(std::move(m_previous));
    // A test that already failed has said enough; a missing box would only repeat it.
    if (!m_verified && !m_failed && !m_expected.isEmpty() && !QTest::currentTestFailed())
        verifyAllShown();
}

MsgBoxResponder &MsgBoxResponder::expect(const QString &titleOrTextFragment, int answer, int times)
{
    for (int i = 0; i < times; ++i)
        m_expected.append({titleOrTextFragment, answer});
    return *this;
}

bool MsgBoxResponder::verifyAllShown()
{
    m_verified = true;
    if (m_expected.isEmpty())
        return !m_failed;
    QStringList missing;
    for (const Expectation &e : std::as_const(m_expected))
        missing.append(QLatin1Char('"') + e.fragment + QLatin1Char('"'));
    QStringList seen;
    for (const Box &b : std::as_const(m_shown))
        seen.append(describe(b.text, b.style, b.title));
    failTest(QStringLiteral("expected message box(es) never shown: %1; shown: %2")
                     .arg(missing.join(QStringLiteral(", ")),
                          seen.isEmpty() ? QStringLiteral("none") : seen.join(QStringLiteral(", "))));
    m_failed = true;
    return false;
}

int MsgBoxResponder::noChoiceAnswer(int style)
{
    switch (style) {
    case MsgErrorOkCancel:
        return MsgCancel;
    case MsgWarningAbortRetryIgnore:
        return MsgAbort;
    case MsgErrorYesNo:
        return MsgNo;
    default:
        return MsgOk;
    }
}

int MsgBoxResponder::answer(const QString &text, int style, const QString &title)
{
    Box box{text, style, title, noChoiceAnswer(style), false};
    if (!m_expected.isEmpty()) {
        // Just the head of the queue is compared, so order matters. The reference points into the
        // list, so its answer is copied before removeFirst() destroys the element.
        const Expectation &next = m_expected.first();
        if (title.contains(next.fragment) || text.contains(next.fragment)) {
            box.answer = next.answer;
            box.expected = true;
            m_expected.removeFirst();
        }
    }
    m_shown.append(box);
    if (!box.expected) {
        // A mismatch leaves the expectation queued, so a later matching box still gets its
        // scripted answer.
        m_failed = true;
        failTest(QStringLiteral("unexpected message box %1%2")
                         .arg(describe(text, style, title),
                              m_expected.isEmpty() ? QString()
                                                   : QStringLiteral("; waiting for \"%1\"")
                                                             .arg(m_expected.first().fragment)));
    }
    return box.answer;
}
