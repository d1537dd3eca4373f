#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace platform {
class HttpRequest;
}

// The download of one book without a window: series of attempts with a shared counter, the
// 200 ms poll of the request, extraction and the rename into the BOOKS folder. What a window
// shows comes out as signals; the two questions go through MsgBox. A close request (abort())
// ends it for good: no request is sent and no response is processed after it.
class BookDownload : public QObject {
    Q_OBJECT
public:
    explicit BookDownload(qint32 bookId, QObject *parent = nullptr);
    ~BookDownload() override;

    qint32 bookId() const { return m_nBookID; }
    // Readies the engine for another book (or the same one again): not aborted, no series yet.
    void reset(qint32 bookId);
    // The first attempt of a new series (the window's activation).
    void start();
    // The close request: marks the download aborted and cancels the request under way.
    void abort();
    // Nobody to ask (a download for a reading device): a used-up series or a failed rename
    // gives up at once, without a message box.
    void setUnattended(bool unattended) { m_bUnattended = unattended; }

    bool isAborted() const { return m_bAborted; }
    int triesLeft() const { return m_nTries; }
    // "*" while a series is under way, empty when the next attempt begins a new one.
    QString tag() const { return m_sTag; }
    QString label1() const { return m_sLabel1; }
    QString label2() const { return m_sLabel2; }
    QString closeCaption() const { return m_sCloseCaption; }
    // Why the last extraction failed, where the window's line says only "Произошла ошибка!";
    // empty after any other outcome.
    QString extractionFailure() const { return m_sExtractionFailure; }

signals:
    void label1Changed(const QString &text);
    void label2Changed(const QString &text);
    void closeCaptionChanged(const QString &caption);
    // Bytes of the current response so far and the announced total (-1: no length sent).
    void progressChanged(qint64 received, qint64 total);
    // No transfer is under way any more: progress is no longer shown.
    void progressHidden();
    // The book was extracted (and put in place unless the rename was given up): close now.
    void closeRequested();
    // The user declined a retry or the book cannot be fetched at all; the error line stays.
    void stopped();

private:
    void Attempt();
    void objTimer_Timer();
    void ExtractBook(const QString &target);
    void downloadFailed(const QString &statusText);
    // A failed attempt: the next one of the series or, once the series is used up, the question
    // whether to begin another; a refusal gives up with failureLine.
    void retryOrAsk(const QString &question, const QString &title, const QString &failureLine);
    void stopWithError(const QString &text);
    // The end of the download: line stays under the book and the button closes the window.
    void giveUp(const QString &line);
    void releaseRequest();
    void setLabel1(const QString &text);
    void setLabel2(const QString &text);
    void setCloseCaption(const QString &caption);

    qint32 m_nBookID;
    QString m_sAuthor;
    QString m_sTitle;
    std::unique_ptr<platform::HttpRequest> m_oRequest;
    bool m_bAborted = false;
    bool m_bUnattended = false;
    QString m_sTempName;
    int m_nTries = 0;
    QString m_sTag;
    QTimer objTimer;
    // Why this attempt has no request (no configuration value); the next tick fails it.
    QString m_sStartError;
    QString m_sLabel1;
    QString m_sLabel2;
    QString m_sCloseCaption;
    QString m_sExtractionFailure;
};
