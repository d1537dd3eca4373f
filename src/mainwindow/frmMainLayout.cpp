// Placing the main window's controls: the rules in twips are mainwindow::ComputeLayout's
// (mainlayout.h); here the widgets' sizes go in and the results go back to the widgets.
#include "mainwindow/frmMain.h"
#include "mainwindow/mainlayout.h"
#include "platform/twips.h"
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>

void frmMain::fitCaptionLabels()
{
    // The captions stand right-aligned before the filter boxes. Where the font needs more room
    // than the design gives, the labels grow to the left and the boxes move right by what is
    // still missing; the layout stretches the boxes from wherever they start.
    int missing = 0;
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        missing = qMax(missing, l->sizeHint().width() - (l->x() + l->width()));
    for (QLabel *l : {Label1, Label2, Label3, Label4}) {
        const int right = l->x() + l->width() + missing;
        const int width = qMin(right, qMax(l->width(), l->sizeHint().width()));
        l->setGeometry(right - width, l->y(), width, l->height());
    }
    if (missing > 0)
        for (QWidget *box : {static_cast<QWidget *>(txtA), static_cast<QWidget *>(txtT),
                             static_cast<QWidget *>(txtS), static_cast<QWidget *>(objDTPicker)})
            box->move(box->x() + missing, box->y());
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void frmMain::layoutControls()
{
    if (isMinimized())
        return;

    // The outer size includes the frame that the window system draws.
    const QSize frame = frameGeometry().size() - geometry().size();
    const mainwindow::OuterSize outer{platform::pixelsToTwipsX(width() + frame.width(), this),
                                      platform::pixelsToTwipsY(height() + frame.height(), this)};
    const mainwindow::OuterSize clamped = mainwindow::ClampOuterSize(outer);
    QSize inner = size();
    if (clamped.width != outer.width || clamped.height != outer.height) {
        inner = QSize(platform::twipsToPixelsX(clamped.width, this) - frame.width(),
                      platform::twipsToPixelsY(clamped.height, this) - frame.height())
                        .expandedTo(size());
        resize(inner);
    }

    const int statusHeight = objStatus->height();
    objStatus->setGeometry(0, inner.height() - statusHeight, inner.width(), statusHeight);

    mainwindow::LayoutInput in;
    in.innerWidth = platform::pixelsToTwipsX(inner.width(), this);
    in.innerHeight = platform::pixelsToTwipsY(inner.height(), this);
    in.txtALeft = platform::pixelsToTwipsX(txtA->x(), this);
    in.pickerTop = platform::pixelsToTwipsY(objDTPicker->y(), this);
    in.pickerHeight = platform::pixelsToTwipsY(objDTPicker->height(), this);
    in.statusHeight = platform::pixelsToTwipsY(statusHeight, this);
    in.refreshWidth = platform::pixelsToTwipsX(cmdRefresh->width(), this);
    in.clearWidth = platform::pixelsToTwipsX(cmdClear->width(), this);
    in.booksWidth = platform::pixelsToTwipsX(cmdBooks->width(), this);
    in.syncWidth = platform::pixelsToTwipsX(cmdSync->width(), this);
    in.labelWidth = platform::pixelsToTwipsX(Label5->width(), this);
    in.labelHeight = platform::pixelsToTwipsY(Label5->height(), this);
    const mainwindow::LayoutResult r = mainwindow::ComputeLayout(in);

    auto px = [this](double twips) { return platform::twipsToPixelsX(twips, this); };
    auto py = [this](double twips) { return platform::twipsToPixelsY(twips, this); };
    // A value a control cannot take (a negative size in a tiny window) is left out.
    if (r.list.width >= 0 && r.list.height >= 0)
        lstBooks->setGeometry(px(r.list.x), py(r.list.y), px(r.list.width), py(r.list.height));
    cmdSync->move(px(r.syncLeft), cmdSync->y());
    cmdBooks->move(px(r.booksLeft), cmdBooks->y());
    cmdClear->move(px(r.clearLeft), cmdClear->y());
    cmdRefresh->move(px(r.refreshLeft), cmdRefresh->y());
    if (r.filterWidth >= 0) {
        const int w = px(r.filterWidth);
        for (QWidget *box : {static_cast<QWidget *>(txtA), static_cast<QWidget *>(txtS),
                             static_cast<QWidget *>(txtT), static_cast<QWidget *>(objDTPicker)})
            box->resize(w, box->height());
    }
    Label5->move(px(r.labelLeft), py(r.labelTop));
}
