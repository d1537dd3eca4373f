#pragma once
#include <QTest>
#include <QWidget>

// Shows the window and waits until it is active or has closed itself (a window may fill or
// close itself on its first activation); true when it is active and still shown.
inline bool showActive(QWidget &w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitFor([&] { return w.isActiveWindow() || !w.isVisible(); }) && w.isVisible();
}
