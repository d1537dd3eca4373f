#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include "serverlink/catalogsync.h"

class QFrame;
class QLabel;
class QPushButton;

// The synchronization window: shows what the synchronization engine does (its texts repainted
// at most every 50 ms) and can be closed at any moment.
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
    // Puts the engine's texts on screen now, or once 50 ms have passed since the last time.
    void showTexts();
    void paintTexts();

    CatalogSync m_sync;
    QElapsedTimer m_sincePaint;
    QTimer m_paintTimer;
    bool m_bStarted = false; // the start runs on the first activation only
};
