#pragma once
#include <QDialog>
#include <QString>
#include <memory>
#include "platform/xmlhttp.h"

class QFrame;
class QLabel;
class QPushButton;

// The synchronization window: loads the update portions one after another in the background,
// applies each in one go, retries a failed load and then asks, and can be closed at any moment.
class frmSysn : public QDialog {
    Q_OBJECT
public:
    explicit frmSysn(QWidget *parent = nullptr);
    ~frmSysn() override;

    QLabel *Label1;
    QLabel *Label2;
    QFrame *Line1;
    QPushButton *cmdClose;

    // The closing of the window, however it is asked for (button, Esc, close box).
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Activate();
    void cmdClose_Click();
    void m_oXmlDoc_onreadystatechange();
    void RequestPortion();
    void ApplyPortion();
    // Lets go of the current document; it may be the sender of the signal being handled.
    void releaseXmlDoc();
    void showDatabaseError(const QString &description);
    void setBooksLabel();

    std::unique_ptr<platform::XmlDocument> m_oXmlDoc;
    QString m_sNextUrl;
    int m_nAttempts = 0;
    bool m_bAborted = false;
    int m_nBooks = 0;
    QString m_sTag;          // the retry marker: "*" once a request for the portion has been made
    bool m_bStarted = false; // the start runs on the first activation only
};
