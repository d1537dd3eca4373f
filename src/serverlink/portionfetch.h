#pragma once
#include "serverlink/portionparse.h"
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>

namespace platform {
class XmlDocument;
}

// The load of one portion: the body over HTTP within the size limit, then parsed by the
// streaming reader on a worker thread, so the event loop (and the write of the portion before)
// goes on meanwhile. done() comes on the thread that started it; deleting the object at any
// moment cancels the load and drops a parse still under way.
class PortionFetch : public QObject {
    Q_OBJECT
public:
    PortionFetch(const QString &urlTemplate, qint64 maxBytes, int fieldChars, QObject *parent = nullptr);
    ~PortionFetch() override;

    void start();
    QString urlTemplate() const { return m_template; }
    bool isDone() const { return m_done; }
    bool ok() const { return m_ok; }
    QString reason() const { return m_reason; }
    modTools::ParsedPortion &portion() { return m_portion; }
    // The next portion's address as the start of the body gives it, once the body has arrived
    // and while it is parsed: empty for a body too small for its parse to matter, or too large
    // to hold another portion beside it, and when the start gives none.
    QString nextAhead() const { return m_nextAhead; }

signals:
    // The body is in and its parse has begun; done() follows.
    void arrived();
    void done();

private:
    struct Parsed {
        bool ok = false;
        QString reason;
        modTools::ParsedPortion portion;
    };
    void loaded();
    void complete(bool ok, const QString &reason);

    QString m_template;
    qint64 m_maxBytes;
    int m_fieldChars;
    std::unique_ptr<platform::XmlDocument> m_doc;
    QFutureWatcher<Parsed> m_watcher;
    bool m_done = false;
    bool m_ok = false;
    QString m_reason;
    QString m_nextAhead;
    modTools::ParsedPortion m_portion;
};
