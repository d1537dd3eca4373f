#pragma once
#include <QDialog>
#include <QRectF>

class QEvent;
class QFrame;
class QLabel;
class QPushButton;
class QShowEvent;

namespace platform {

// Where the parts of a progress window stand, in twips.
struct ProgressLayout {
    QRectF frame;
    QRectF label1;
    QRectF label2;
    bool wrapLabels; // two lines of text, top-aligned, instead of one
    double lineX, lineY, lineWidth;
    QRectF button;
};

// A small fixed window that shows work under way: two labels, a line and one button,
// "Прервать" at first. The work starts once the window is first active; closing the window in
// any way, busy or not, stops it first.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    QLabel *Label1;
    QLabel *Label2;
    QFrame *Line1;
    QPushButton *cmdClose;

    // The closing of the window, however it is asked for (button, Esc, close box).
    void done(int result) override;

protected:
    ProgressDialog(QWidget *parent, const QString &name, const QString &caption,
                   const ProgressLayout &layout);

    // Starts the work; false when it cannot start now and the next activation is to try again.
    virtual bool startWork() = 0;
    // Stops the work under way, if any; the window closes right after.
    virtual void stopWork() = 0;
    // The button closes the window.
    virtual void cmdClose_Click();
    // The window's next activation starts the work again (for a window shown more than once).
    void startAgainOnActivation() { m_bStarted = false; }

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Activate();

    bool m_bStarted = false; // the start runs on the first activation only
};

} // namespace platform
