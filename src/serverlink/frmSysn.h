#pragma once
#include "platform/progressdialog.h"
#include "serverlink/catalogsync.h"
#include <QElapsedTimer>
#include <QTimer>

// The synchronization window: shows what the synchronization engine does (its texts repainted
// at most every 50 ms) and can be closed at any moment.
class frmSysn : public platform::ProgressDialog {
    Q_OBJECT
public:
    explicit frmSysn(QWidget *parent = nullptr);
    ~frmSysn() override;

protected:
    bool startWork() override;
    void stopWork() override;

private:
    // Puts the engine's texts on screen now, or once 50 ms have passed since the last time.
    void showTexts();
    void paintTexts();

    CatalogSync m_sync;
    QElapsedTimer m_sincePaint;
    QTimer m_paintTimer;
};
