#include "serverlink/frmSysn.h"
#include "platform/events.h"
#include "platform/widgets.h"
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The labels repaint at most this often: a repaint per record would cost more than the write.
constexpr int PaintEveryMs = 50;

} // namespace

frmSysn::frmSysn(QWidget *parent) : QDialog(parent, platform::FixedDialogFlags)
{
    platform::setUpFixedDialog(this, QStringLiteral("frmSysn"), QStringLiteral("Синхронизация данных..."),
                               {2760, 3750, 6015, 1695});

    Label1 = platform::newLabel(this, QStringLiteral("Label1"), {180, 120, 5595, 315});
    Label2 = platform::newLabel(this, QStringLiteral("Label2"), {180, 600, 5595, 315});
    Line1 = platform::newHorizontalLine(this, QStringLiteral("Line1"), 60, 1080, 5880);

    cmdClose = platform::newButton(this, QStringLiteral("cmdClose"), QStringLiteral("Прервать"),
                                   {3420, 1200, 2475, 375});
    cmdClose->setAutoDefault(false);
    connect(cmdClose, &QPushButton::clicked, this, &frmSysn::cmdClose_Click);

    m_paintTimer.setSingleShot(true);
    connect(&m_paintTimer, &QTimer::timeout, this, &frmSysn::paintTexts);
    connect(&m_sync, &CatalogSync::changed, this, &frmSysn::showTexts);
    // Before a box and at the end the texts are brought up to date at once.
    connect(&m_sync, &CatalogSync::aboutToAsk, this, &frmSysn::paintTexts);
    connect(&m_sync, &CatalogSync::finished, this, [this] {
        // A closed window shows nothing more.
        if (m_sync.end() == CatalogSync::End::Aborted)
            return;
        paintTexts();
        // No after six failed loads closes the window; every other end leaves it to the user.
        if (m_sync.end() == CatalogSync::End::Declined)
            close();
    });
}

frmSysn::~frmSysn()
{
    m_sync.abort();
}

void frmSysn::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window manager may not hand the dialog the focus (offscreen, some X servers): the start
    // must not depend on it, so a shown window starts as soon as the event loop runs.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmSysn::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmSysn::Form_Activate()
{
    // The dialog becomes active again after every message box over it.
    if (m_bStarted || !isVisible())
        return;
    m_bStarted = true;

    cmdClose->setText(QStringLiteral("Прервать"));
    DoEvents();
    if (m_sync.isAborted())
        return;
    m_sync.start();
}

void frmSysn::cmdClose_Click()
{
    close();
}

void frmSysn::done(int result)
{
    m_sync.abort();
    m_paintTimer.stop();
    QDialog::done(result);
}

void frmSysn::showTexts()
{
    if (m_sync.isAborted())
        return;   // a closed window shows nothing more
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() < PaintEveryMs) {
        if (!m_paintTimer.isActive())
            m_paintTimer.start(int(PaintEveryMs - m_sincePaint.elapsed()));
        return;
    }
    paintTexts();
}

void frmSysn::paintTexts()
{
    m_paintTimer.stop();
    m_sincePaint.start();
    Label1->setText(m_sync.label1());
    Label2->setText(m_sync.label2());
    cmdClose->setText(m_sync.closeCaption());
}
