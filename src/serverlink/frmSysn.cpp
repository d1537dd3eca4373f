#include "serverlink/frmSysn.h"
#include "platform/events.h"
#include "platform/widgets.h"
#include <QLabel>
#include <QPushButton>

namespace {

// The labels repaint at most this often: a repaint per record would cost more than the write.
constexpr int PaintEveryMs = 50;

const platform::ProgressLayout Layout = {
        {2760, 3750, 6015, 1695}, {180, 120, 5595, 315}, {180, 600, 5595, 315}, false, 60, 1080, 5880,
        {3420, 1200, 2475, 375}};

} // namespace

frmSysn::frmSysn(QWidget *parent)
    : ProgressDialog(parent, QStringLiteral("frmSysn"), QStringLiteral("Синхронизация данных..."), Layout)
{
    cmdClose->setAutoDefault(false);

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

bool frmSysn::startWork()
{
    cmdClose->setText(QStringLiteral("Прервать"));
    DoEvents();
    // A close during the pump above ends it here; the window does not start again.
    if (!m_sync.isAborted())
        m_sync.start();
    return true;
}

void frmSysn::stopWork()
{
    m_sync.abort();
    m_paintTimer.stop();
}

void frmSysn::showTexts()
{
    if (m_sync.isAborted())
        return; // a closed window shows nothing more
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
