#include "serverlink/portionfetch.h"
#include "platform/droptransfer.h"
#include "platform/xmldocument.h"
#include "session/serverconfig.h"
#include <QPromise>
#include <QThreadPool>

namespace {

// The bodies whose next portion is asked for before they are parsed: from about a hundred
// records (a smaller one is read in a moment) to a few megabytes (a larger one is held in
// memory with its records until written).
constexpr qsizetype MinBytesToLookAhead = 16 * 1024;
constexpr qsizetype MaxBytesToLookAhead = 4 * 1024 * 1024;

} // namespace

PortionFetch::PortionFetch(const QString &urlTemplate, qint64 maxBytes, int fieldChars, QObject *parent)
    : QObject(parent), m_template(urlTemplate), m_maxBytes(maxBytes), m_fieldChars(fieldChars)
{
    connect(&m_watcher, &QFutureWatcher<Parsed>::finished, this, [this] {
        if (m_watcher.future().resultCount() == 0)
            return;
        Parsed parsed = m_watcher.future().takeResult();
        m_portion = std::move(parsed.portion);
        complete(parsed.ok, parsed.reason);
    });
}

PortionFetch::~PortionFetch()
{
    platform::dropTransfer(m_doc.release(), this);
    // A parse under way finishes on its own; its result is dropped with the shared state.
    m_watcher.disconnect();
}

void PortionFetch::start()
{
    m_doc = std::make_unique<platform::XmlDocument>();
    m_doc->setAsync(true);
    m_doc->setKeepBody(true);
    m_doc->setMaxBytes(m_maxBytes, QStringLiteral("MaxPortionBytes"));
    const modTools::TransferDeadline deadline =
            modTools::TransferDeadlineFor("PortionDeadlineSeconds", m_maxBytes);
    m_doc->setDeadline(deadline.ms, deadline.what);
    connect(m_doc.get(), &platform::XmlDocument::readystatechange, this, [this] {
        if (m_doc && m_doc->readyState() == 4)
            loaded();
    });
    // The common placeholders are filled in afresh at every request.
    m_doc->load(modTools::ReplaceCommonPlaceholders(m_template));
}

void PortionFetch::loaded()
{
    const bool transferred = m_doc->parseError().errorCode == 0;
    const QString reason = m_doc->parseError().reason;
    QByteArray body = m_doc->takeBody();
    platform::dropTransfer(m_doc.release(), this);
    if (!transferred) {
        complete(false, reason);
        return;
    }
    if (body.size() >= MinBytesToLookAhead && body.size() <= MaxBytesToLookAhead)
        m_nextAhead = modTools::PortionNextAhead(body);
    auto promise = std::make_shared<QPromise<Parsed>>();
    m_watcher.setFuture(promise->future());
    promise->start();
    const int fieldChars = m_fieldChars;
    QThreadPool::globalInstance()->start([promise, body = std::move(body), fieldChars]() mutable {
        Parsed parsed;
        parsed.ok = modTools::ParsePortion(body, fieldChars, &parsed.portion, &parsed.reason);
        body = QByteArray(); // the text goes before the records are handed over
        promise->addResult(std::move(parsed));
        promise->finish();
    });
    emit arrived();
}

void PortionFetch::complete(bool ok, const QString &reason)
{
    m_done = true;
    m_ok = ok;
    m_reason = reason;
    emit done(); // the receiver may delete this object: nothing may follow
}
