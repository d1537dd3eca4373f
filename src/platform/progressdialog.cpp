#include "platform/progressdialog.h"
#include "platform/fixeddialog.h"
#include "platform/widgetfactory.h"
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace platform {

namespace {

QLabel *newProgressLabel(QWidget *parent, const QString &name, const QRectF &twips, bool wrap)
{
    QLabel *label = newLabel(parent, name, twips);
    if (wrap) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

} // namespace

ProgressDialog::ProgressDialog(QWidget *parent, const QString &name, const QString &caption,
                               const ProgressLayout &layout)
    : QDialog(parent, FixedDialogFlags)
{
    setUpFixedDialog(this, name, caption, layout.frame);
    Label1 = newProgressLabel(this, QStringLiteral("Label1"), layout.label1, layout.wrapLabels);
    Label2 = newProgressLabel(this, QStringLiteral("Label2"), layout.label2, layout.wrapLabels);
    Line1 = newHorizontalLine(this, QStringLiteral("Line1"), layout.lineX, layout.lineY, layout.lineWidth);
    cmdClose = newButton(this, QStringLiteral("cmdClose"), QStringLiteral("Прервать"), layout.button);
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

void ProgressDialog::done(int result)
{
    stopWork();
    QDialog::done(result);
}

void ProgressDialog::cmdClose_Click()
{
    close();
}

void ProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window manager may not hand the dialog the focus (offscreen, some X servers): the start
    // must not depend on it, so a shown window starts as soon as the event loop runs.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void ProgressDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void ProgressDialog::Form_Activate()
{
    // Activation comes back after every message box over the window: only the first starts.
    if (m_bStarted || !isVisible())
        return;
    // Set before the start: the start may run the event loop, and with it another activation.
    m_bStarted = true;
    if (!startWork())
        m_bStarted = false;
}

} // namespace platform
