#include "serverlink/frmSysn.h"
#include "platform/apperror.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/widgets.h"
#include "serverlink/portionapply.h"
#include "serverlink/serverconfig.h"
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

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
}

frmSysn::~frmSysn()
{
    m_bAborted = true;
    releaseXmlDoc();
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
    if (m_bAborted)
        return;
    try {
        m_sNextUrl = modTools::FirstPortionUrl();
    } catch (const AppError &e) {
        // No address or no catalog: nothing can be synchronized, the window says so and stays.
        cmdClose->setText(QStringLiteral("Закрыть"));
        MsgBox(e.description(), MsgWarningOk, QStringLiteral("Ошибка!"));
        return;
    }
    m_nBooks = 0;
    DoEvents();
    if (m_bAborted)
        return;
    RequestPortion();
}

void frmSysn::cmdClose_Click()
{
    close();
}

void frmSysn::done(int result)
{
    m_bAborted = true;
    if (m_oXmlDoc)
        m_oXmlDoc->abort();
    QDialog::done(result);
}

void frmSysn::releaseXmlDoc()
{
    platform::dropTransfer(m_oXmlDoc.release(), this);
}

void frmSysn::RequestPortion()
{
    if (m_sTag.isEmpty()) {
        m_nAttempts = 5;
        m_sTag = QStringLiteral("*");
    } else {
        --m_nAttempts;
    }
    m_bAborted = false;

    if (m_sNextUrl.isEmpty()) {
        cmdClose->setText(QStringLiteral("Закрыть"));
        Label1->setText(QStringLiteral("Синхронизация завершена."));
        return;
    }

    cmdClose->setText(QStringLiteral("Превать"));
    releaseXmlDoc();
    m_oXmlDoc = modTools::NewXmlDoc();
    m_oXmlDoc->setAsync(true);
    connect(m_oXmlDoc.get(), &platform::XmlDocument::readystatechange, this,
            &frmSysn::m_oXmlDoc_onreadystatechange);
    Label1->setText(QStringLiteral("Получение порции данных...  (%1)").arg(m_nAttempts));
    m_oXmlDoc->load(modTools::ReplaceCommonPlaceholders(m_sNextUrl));
}

void frmSysn::m_oXmlDoc_onreadystatechange()
{
    if (!m_bAborted && m_oXmlDoc && m_oXmlDoc->readyState() == 4)
        ApplyPortion();
}

void frmSysn::setBooksLabel()
{
    Label2->setText(QStringLiteral("Книг:     %1").arg(m_nBooks));
}

void frmSysn::showDatabaseError(const QString &description)
{
    Label1->setText(QStringLiteral("Ошибка при обновлении локальной базы."));
    cmdClose->setText(QStringLiteral("Закрыть"));
    MsgBox(description, MsgWarningOk, QStringLiteral("Ошибка!"));
}

void frmSysn::ApplyPortion()
{
    if (m_bAborted)
        return;

    if (m_oXmlDoc->parseError().errorCode == 0) {
        m_sTag.clear();
        const platform::XmlNode root = m_oXmlDoc->documentElement();
        releaseXmlDoc();
        m_sNextUrl = modTools::NextPortionUrl(root);

        Label1->setText(QStringLiteral("Обновление локальной базы..."));
        DoEvents();
        // Closed while the label repainted: the portion is not applied and nothing follows.
        if (m_bAborted)
            return;

        const int booksBefore = m_nBooks;
        try {
            modTools::ApplyPortionRecords(root, [this](int) {
                ++m_nBooks;
                setBooksLabel();
                // Once the window is closing the rest of the portion goes in without yields.
                if (!m_bAborted)
                    DoEvents();
            });
        } catch (const AppError &e) {
            // The portion was rolled back: the count goes back to what is in the catalog.
            m_nBooks = booksBefore;
            if (m_nBooks > 0)
                setBooksLabel();
            else
                Label2->clear();
            if (!m_bAborted)
                showDatabaseError(e.description());
            return;
        }
        if (m_bAborted)
            return;
        RequestPortion();
        return;
    }

    if (m_nAttempts > 0) {
        RequestPortion();
        return;
    }
    const QString reason = m_oXmlDoc->parseError().reason;
    const int answer = MsgBox(QStringLiteral("Ошибка при получении данных:") + kCrLf + reason + kCrLf + kCrLf
                                      + QStringLiteral("Попробовать еще раз?"),
                              MsgErrorYesNo, QStringLiteral("Ошибка!"));
    if (m_bAborted)
        return;
    if (answer == MsgYes) {
        m_sTag.clear();
        RequestPortion();
    } else {
        close();
    }
}
