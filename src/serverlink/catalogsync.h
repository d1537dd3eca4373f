#pragma once
#include "session/synclimits.h"
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>

namespace modTools {
class PortionWriter;
}
class PortionFetch;

// One synchronization of the catalog without a window: the chain of portions, the attempts of
// each with the shared counter, the question after six failed loads, one catalog connection for
// the whole run, and the stops for a server that loops. The next portions are fetched and parsed
// while the current one is written. What a window shows comes out through the getters and
// changed(); the questions and errors go through MsgBox. abort() ends it for good: no request
// is sent and no portion begun after it (a portion being written is finished first).
class CatalogSync : public QObject {
    Q_OBJECT
public:
    enum class End {
        Running,
        Complete, // no portion remains
        Declined, // the user answered No after six failed loads, or there was nobody to ask
        Failed,   // the start, a database error or a looping server: message() says why
        Aborted,  // abort()
    };

    // Portions in a row without a record after which the server is taken to loop.
    static constexpr int MaxEmptyPortions = 100;

    explicit CatalogSync(QObject *parent = nullptr);
    ~CatalogSync() override;

    // Reads the first portion's address and requests it; the run goes on in the event loop.
    void start();
    void abort();

    End end() const { return m_end; }
    bool isAborted() const { return m_bAborted; }
    QString message() const { return m_sMessage; }
    int books() const { return m_nBooks; }
    int skipped() const { return m_nSkipped; }
    int cut() const { return m_nCut; }
    int attemptsLeft() const { return m_nAttempts; }
    QString label1() const { return m_sLabel1; }
    QString label2() const; // empty until the first record is applied
    QString closeCaption() const { return m_sCloseCaption; }

signals:
    // A text of label1(), label2() or closeCaption() changed (label2: before each turn of the
    // event loop while a portion is written, and at its end).
    void changed();
    // A box is about to be shown: the window brings its texts up to date first.
    void aboutToAsk();
    // One portion is in the catalog (committed).
    void portionWritten(int recordsInPortion);
    void finished();

private:
    void RequestPortion();
    void portionLoaded();
    void ApplyPortion(PortionFetch *fetch);
    void finish(End end, const QString &message = QString());
    void fail(const QString &label, const QString &message);
    void prefetch(const QString &url);
    // Asks for the portion after the last one asked for, once that one's body is in.
    void lookFurther();
    // The address is that of a portion of this run: written, being loaded or fetched ahead.
    bool isQueued(const QString &url) const;
    void setLabel1(const QString &text);
    void setCloseCaption(const QString &caption);
    // changed() when the count moved since it was last announced.
    void announceBooks();

    std::unique_ptr<modTools::PortionWriter> m_writer;
    std::unique_ptr<PortionFetch> m_fetch;             // the current portion's load
    std::deque<std::unique_ptr<PortionFetch>> m_ahead; // the next portions', begun while writing
    modTools::SyncLimits m_limits;
    QString m_sNextUrl;
    QSet<QString> m_fetched; // addresses (templates) of the portions loaded in this run
    int m_nAttempts = 0;
    QString m_sTag; // "*" once a request for the current portion has been made
    bool m_bAborted = false;
    bool m_bWriting = false;
    int m_nBooks = 0;
    int m_nAnnouncedBooks = 0;
    int m_nSkipped = 0;
    int m_nCut = 0;
    int m_nEmptyInRow = 0;
    End m_end = End::Running;
    QString m_sMessage;
    QString m_sLabel1;
    QString m_sCloseCaption = QStringLiteral("Прервать");
    QElapsedTimer m_sinceYield;
};
