#pragma once
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

class QEvent;

namespace platform {

// While a blocking load runs, input that reaches windows anyway (posted or sent directly rather
// than read from the window system, which the loop's flag already holds back) waits here and is
// delivered, in order, when the outermost blocking load has returned.
class InputHold : public QObject {
public:
    static void begin();
    static void end();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
    static inline int s_depth = 0;
    static inline InputHold *s_instance = nullptr;
};

} // namespace platform
