#pragma once
#include "platform/msgbox.h"
#include <QString>
#include <functional>

namespace cli {

// Answers every message box while a command runs, since nobody is there to ask: a series is not
// repeated (Abort), a question gets No, anything else OK. Each box's text is handed to `seen`
// first. The previous answerer comes back when the object goes.
class QuietAnswers {
public:
    using Seen = std::function<void(const QString &text, int style)>;

    explicit QuietAnswers(Seen seen);
    ~QuietAnswers();
    QuietAnswers(const QuietAnswers &) = delete;
    QuietAnswers &operator=(const QuietAnswers &) = delete;

private:
    MsgBoxHandler m_previous;
};

} // namespace cli
