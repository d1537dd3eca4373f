#include "platform/msgbox.h"
#include <cstdio>

namespace {

// Without a user to ask, every box takes the answer that changes nothing: OK for a notice,
// Cancel, Abort or No for a question.
int nonInteractiveAnswer(const QString &text, int style, const QString &title)
{
    int answer = MsgOk;
    const char *label = "ОК";
    switch (style) {
    case MsgErrorOkCancel:
        answer = MsgCancel;
        label = "Отмена";
        break;
    case MsgWarningAbortRetryIgnore:
        answer = MsgAbort;
        label = "Прервать";
        break;
    case MsgErrorYesNo:
        answer = MsgNo;
        label = "Нет";
        break;
    default:
        break;
    }
    // The buttons' names as the window's boxes show them.
    std::fprintf(stderr, "[%s] %s -> %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData(),
                 QString::fromUtf8(label).toLocal8Bit().constData());
    std::fflush(stderr);
    return answer;
}

} // namespace

int MsgBox(const QString &text, int style, const QString &title)
{
    // A copy: the handler may replace itself while its box is open.
    const MsgBoxHandler handler = platform::context().msgBox;
    if (!handler)
        return nonInteractiveAnswer(text, style, title);
    return handler(text, style, title);
}

MsgBoxHandler setMsgBoxHandler(MsgBoxHandler handler)
{
    MsgBoxHandler previous = std::move(platform::context().msgBox);
    platform::context().msgBox = std::move(handler);
    return previous;
}
