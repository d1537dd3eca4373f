#include "bookstore/frmDownload.h"
#include "bookstore/bookdownload.h"
#include "platform/events.h"
#include "platform/usertext.h"
#include "platform/widgets.h"
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// The book and the state take two lines each.
QLabel *newWrappingLabel(QWidget *parent, const QString &name, const QRectF &twips)
{
    QLabel *label = platform::newLabel(parent, name, twips);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A rate over less time than this says more about the first packet than about the line.
constexpr qint64 RateAfterMs = 500;

} // namespace

frmDownload::frmDownload(QWidget *parent) : QDialog(parent, platform::FixedDialogFlags)
{
    platform::setUpFixedDialog(this, QStringLiteral("frmDownload"), QStringLiteral("Загрузка книги..."),
                               {2760, 3750, 6015, 2265});

    Label1 = newWrappingLabel(this, QStringLiteral("Label1"), {60, 60, 5865, 735});
    Label2 = newWrappingLabel(this, QStringLiteral("Label2"), {60, 840, 5865, 735});
    Line1 = platform::newHorizontalLine(this, QStringLiteral("Line1"), 60, 1680, 5880);

    // The free space left of the button holds the transfer's progress.
    const QRectF progressArea(60, 1800, 3240, 375);
    lblReceived = platform::newLabel(this, QStringLiteral("lblReceived"), progressArea);
    lblReceived->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblReceived->hide();
    barProgress = new QProgressBar(this);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->setGeometry(platform::twipsToPixels(progressArea, this));
    barProgress->setRange(0, 1000);
    barProgress->setTextVisible(true);
    barProgress->hide();

    cmdClose = platform::newButton(this, QStringLiteral("cmdClose"), QStringLiteral("Прервать"),
                                   {3420, 1800, 2475, 375});
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &frmDownload::cmdClose_Click);

    m_download = new BookDownload(0, this);
    connect(m_download, &BookDownload::label1Changed, Label1, &QLabel::setText);
    connect(m_download, &BookDownload::label2Changed, Label2, &QLabel::setText);
    connect(m_download, &BookDownload::closeCaptionChanged, cmdClose, &QPushButton::setText);
    connect(m_download, &BookDownload::progressChanged, this, &frmDownload::showProgress);
    connect(m_download, &BookDownload::progressHidden, this, &frmDownload::hideProgress);
    // The window closes itself once the book is in place; close() goes through done().
    connect(m_download, &BookDownload::closeRequested, this, &QWidget::close);
}

frmDownload::~frmDownload()
{
    m_download->abort();
}

void frmDownload::UploadBook(qint32 nBookID, QWidget *objForm)
{
    m_download->reset(nBookID);
    m_bStarted = false;
    Label1->clear();
    Label2->clear();
    cmdClose->setText(QStringLiteral("Прервать"));
    hideProgress();
    if (objForm && objForm != parentWidget())
        setParent(objForm, windowFlags());
    platform::execModal(*this);
}

void frmDownload::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window manager may not hand the dialog the focus (offscreen, some X servers): the start
    // must not depend on it, so a shown window starts as soon as the event loop runs.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmDownload::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmDownload::Form_Activate()
{
    // Activation comes back after every message box over the window: only the first starts.
    if (m_bStarted || !isVisible() || m_download->isAborted())
        return;
    m_bStarted = true;
    m_download->start();
}

void frmDownload::cmdClose_Click()
{
    DoEvents();
    close();
}

void frmDownload::done(int result)
{
    m_download->abort();
    QDialog::done(result);
}

QString frmDownload::progressText(qint64 received, qint64 total, qint64 elapsedMs)
{
    QString text = total > 0
            ? QStringLiteral("%1 из %2").arg(platform::sizeText(received), platform::sizeText(total))
            : QStringLiteral("Получено: %1").arg(platform::sizeText(received));
    if (received > 0 && elapsedMs >= RateAfterMs)
        text += QStringLiteral(" (%1)").arg(platform::rateText(received * 1000.0 / elapsedMs));
    return text;
}

void frmDownload::showProgress(qint64 received, qint64 total)
{
    // The rate counts from the attempt's request on.
    if (!m_attemptClock.isValid())
        m_attemptClock.start();
    const QString text = progressText(received, total, m_attemptClock.elapsed());
    if (total > 0) {
        lblReceived->hide();
        barProgress->setValue(int(qBound(qint64(0), received * 1000 / total, qint64(1000))));
        barProgress->setFormat(text);
        barProgress->show();
    } else {
        barProgress->hide();
        lblReceived->setText(text);
        lblReceived->show();
    }
}

void frmDownload::hideProgress()
{
    // Every attempt begins here: nothing of the one before may show beside its count.
    lblReceived->hide();
    lblReceived->clear();
    barProgress->hide();
    barProgress->reset();
    barProgress->setFormat(QString());
    m_attemptClock.invalidate();
}
