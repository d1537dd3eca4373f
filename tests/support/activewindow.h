#pragma once
#include <QTest>
#include <QWidget>

// Shows the window and waits until it is active or has closed itself (a window may fill or
// close itself on its first activation); true when it is active and still shown. The wait ends
// as soon as either holds; its ceiling only keeps a window that never activates from hanging the
// suite, far above what the slowest machine needs.
inline bool showActive(QWidget &w)
{
    constexpr int NeverActiveMs = 60000;
    w.show();
    w.activateWindow();
    return QTest::qWaitFor([&] { return w.isActiveWindow() || !w.isVisible(); }, NeverActiveMs)
            && w.isVisible();
}
