#include "serverlink/frmSysn.h"
#include "platform/events.h"
#include <QLabel>
#include <QPushButton>

namespace {

// The labels repaint at most this often: a repaint per record would cost more than the write.
constexpr qint64 PaintEveryMs = 50;
constexpr qint64 PaintEveryNs = PaintEveryMs * 1000 * 1000;

const platform::ProgressLayout Layout = {
        {2760, 3750, 6015, 1695}, {180, 120, 5595, 315}, {180, 600, 5595, 315}, false, 60, 1080, 5880,
        {3420, 1200, 2475, 375}};

} // namespace

frmSysn::frmSysn(QWidget *parent)
    : ProgressDialog(parent, QStringLiteral("frmSysn"), QStringLiteral("Синхронизация данных..."), Layout)
{
    cmdClose->setAutoDefault(false);

    m_paintTimer.setSingleShot(true);
    // A coarse timer may fire early, and the 50 ms between repaints are a promise.
    m_paintTimer.setTimerType(Qt::PreciseTimer);
    // Through showTexts: a timer that fires a little early waits for the rest.
    connect(&m_paintTimer, &QTimer::timeout, this, &frmSysn::showTexts);
    connect(&m_sync, &CatalogSync::changed, this, &frmSysn::showTexts);
    // Before a box the texts are brought up to date at once: the box holds the screen.
    connect(&m_sync, &CatalogSync::aboutToAsk, this, &frmSysn::paintTexts);
    connect(&m_sync, &CatalogSync::finished, this, [this] {
        // A closed window shows nothing more.
        if (m_sync.end() == CatalogSync::End::Aborted)
            return;
        // No after six failed loads closes the window; every other end leaves it to the user,
        // with the last texts shown as soon as the pace of repaints allows.
        if (m_sync.end() == CatalogSync::End::Declined) {
            paintTexts();
            close();
        } else {
            showTexts();
        }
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
    if (m_sincePaint.isValid() && m_sincePaint.nsecsElapsed() < PaintEveryNs) {
        if (!m_paintTimer.isActive()) {
            // Rounded up: the timer must not fire before the 50 ms are over.
            const qint64 leftNs = PaintEveryNs - m_sincePaint.nsecsElapsed();
            m_paintTimer.start(int((leftNs + 999999) / 1000000));
        }
        return;
    }
    paintTexts();
}

void frmSysn::paintTexts()
{
    m_paintTimer.stop();
    Label1->setText(m_sync.label1());
    Label2->setText(m_sync.label2());
    cmdClose->setText(m_sync.closeCaption());
    // Counted from the end of the repaint, so the next one is 50 ms after this one is on screen.
    m_sincePaint.start();
}
