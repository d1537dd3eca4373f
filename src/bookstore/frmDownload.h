#pragma once
#include "platform/progressdialog.h"
#include <QElapsedTimer>
#include <QString>

class BookDownload;
class QLabel;
class QProgressBar;

// The download window: shows the book, the attempts and the transfer of one book while
// BookDownload fetches it; Esc, the button and the close box abort it at any moment.
class frmDownload : public platform::ProgressDialog {
    Q_OBJECT
public:
    explicit frmDownload(QWidget *parent = nullptr);
    ~frmDownload() override;

    // Fetches the book in this window shown modally over objForm; returns once it has closed.
    void UploadBook(qint32 nBookID, QWidget *objForm);

    // The engine of the window's downloads.
    BookDownload *download() const { return m_download; }

    // The transfer: bytes so far, and a bar when the server announced the length.
    QLabel *lblReceived;
    QProgressBar *barProgress;

    // The transfer as the window shows it: "125,0 КБ из 286,1 МБ (1,2 МБ/с)" with a known
    // length, "Получено: 125,0 КБ" without; the rate once a full second of data has come: the
    // bytes since the first data over the milliseconds since then.
    static QString progressText(qint64 received, qint64 total, qint64 bytesSinceFirst, qint64 msSinceFirst);

protected:
    bool startWork() override;
    void stopWork() override;
    void cmdClose_Click() override;

private:
    void showProgress(qint64 received, qint64 total);
    void hideProgress();

    BookDownload *m_download;
    QElapsedTimer m_firstData; // since the attempt's first data
    qint64 m_firstBytes = 0;   // what came with it
};
