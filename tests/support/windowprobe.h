#pragma once
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include <QAbstractItemModel>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <memory>

// Reaching a window's controls by name, and the main window's result rows by book ID.

template<typename T>
T *control(QWidget *window, const char *name)
{
    T *c = window->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// The row of the result list "lstBooks" that shows the book, or an invalid index.
inline QModelIndex rowOf(QWidget *window, qint32 id)
{
    QAbstractItemModel *m = control<QTreeView>(window, "lstBooks")->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data(BookListModel::TagRole).toInt() == id)
            return m->index(r, 0);
    return QModelIndex();
}

// The main window loaded, shown and active, its version check marked as done.
inline std::unique_ptr<frmMain> openMainWindow()
{
    auto w = std::make_unique<frmMain>();
    w->setTag(QStringLiteral("*"));
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    w->activateWindow();
    return w;
}

// The main window that a run of the program has open, if any.
inline frmMain *visibleMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<frmMain *>(w); m && m->isVisible())
            return m;
    return nullptr;
}
