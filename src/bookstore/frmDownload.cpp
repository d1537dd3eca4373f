#include "bookstore/frmDownload.h"
#include "bookstore/bookdownload.h"
#include "platform/events.h"
#include "platform/execmodal.h"
#include "platform/twips.h"
#include "platform/usertext.h"
#include "platform/widgetfactory.h"
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The book and the state take two lines each; the free space left of the button holds the
// transfer's progress.
const platform::ProgressLayout Layout = {
        {2760, 3750, 6015, 2265}, {60, 60, 5865, 735}, {60, 840, 5865, 735}, true, 60, 1680, 5880,
        {3420, 1800, 2475, 375}};
const QRectF ProgressArea(60, 1800, 3240, 375);

// A rate over less time than this says more about the first packets than about the line.
constexpr qint64 RateAfterMs = 1000;

} // namespace

frmDownload::frmDownload(QWidget *parent)
    : ProgressDialog(parent, QStringLiteral("frmDownload"), QStringLiteral("Загрузка книги..."), Layout)
{
    lblReceived = platform::newLabel(this, QStringLiteral("lblReceived"), ProgressArea);
    lblReceived->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblReceived->hide();
    barProgress = new QProgressBar(this);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->setAccessibleName(QStringLiteral("Получено"));
    barProgress->setGeometry(platform::twipsToPixels(ProgressArea, this));
    barProgress->setRange(0, 1000);
    barProgress->setTextVisible(true);
    barProgress->hide();

    cmdClose->setDefault(true);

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
    startAgainOnActivation();
    Label1->clear();
    Label2->clear();
    cmdClose->setText(QStringLiteral("Прервать"));
    hideProgress();
    if (objForm && objForm != parentWidget())
        setParent(objForm, windowFlags());
    platform::execModal(*this);
}

bool frmDownload::startWork()
{
    if (m_download->isAborted())
        return false;
    m_download->start();
    return true;
}

void frmDownload::stopWork()
{
    m_download->abort();
}

void frmDownload::cmdClose_Click()
{
    DoEvents();
    close();
}

QString frmDownload::progressText(qint64 received, qint64 total, qint64 bytesSinceFirst, qint64 msSinceFirst)
{
    QString text = total > 0
            ? QStringLiteral("%1 из %2").arg(platform::sizeText(received), platform::sizeText(total))
            : QStringLiteral("Получено: %1").arg(platform::sizeText(received));
    if (msSinceFirst >= RateAfterMs)
        text += QStringLiteral(" (%1)").arg(platform::rateText(bytesSinceFirst * 1000.0 / msSinceFirst));
    return text;
}

void frmDownload::showProgress(qint64 received, qint64 total)
{
    // The rate counts from the attempt's first data on: the wait for the server's answer is no
    // part of the line's speed, and the bytes that came first took no time that was measured.
    if (received > 0 && !m_firstData.isValid()) {
        m_firstData.start();
        m_firstBytes = received;
    }
    const QString text = m_firstData.isValid()
            ? progressText(received, total, received - m_firstBytes, m_firstData.elapsed())
            : progressText(received, total, 0, 0);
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
    m_firstData.invalidate();
    m_firstBytes = 0;
}
