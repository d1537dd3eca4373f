#include "cli/quietanswers.h"
#include <utility>

namespace cli {

QuietAnswers::QuietAnswers(Seen seen)
{
    m_previous = setMsgBoxHandler([seen = std::move(seen)](const QString &text, int style, const QString &) {
        if (seen)
            seen(text, style);
        if (style == MsgWarningAbortRetryIgnore)
            return int(MsgAbort);
        return style == MsgErrorYesNo ? int(MsgNo) : int(MsgOk);
    });
}

QuietAnswers::~QuietAnswers()
{
    setMsgBoxHandler(std::move(m_previous));
}

} // namespace cli
