#include "serverlink/catalogsync.h"
#include "platform/apperror.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "serverlink/portionapply.h"
#include "serverlink/portionfetch.h"
#include "session/serverconfig.h"
#include <QTimer>

using namespace modTools;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kTitle = QStringLiteral("Ошибка!");

// While a portion is written the event loop gets a turn this often: the button stays usable,
// the labels repaint, and the answers of the portions ahead are taken in and handed to their
// parse at once (a portion of 1,000 records is written in a few milliseconds).
constexpr qint64 YieldEveryMs = 1;

// Portions asked for ahead of the one being written: each as soon as the body of the one before
// it is in (PortionFetch::nextAhead), so that the server's answers and the parses, which
// together take longer than a write, overlap the writes.
constexpr std::size_t MaxAhead = 2;

} // namespace

CatalogSync::CatalogSync(QObject *parent) : QObject(parent) {}

CatalogSync::~CatalogSync() = default;

QString CatalogSync::label2() const
{
    return m_nBooks > 0 ? QStringLiteral("Книг:     %1").arg(m_nBooks) : QString();
}

void CatalogSync::setLabel1(const QString &text)
{
    m_sLabel1 = text;
    emit changed();
}

void CatalogSync::announceBooks()
{
    if (m_nAnnouncedBooks == m_nBooks)
        return;
    m_nAnnouncedBooks = m_nBooks;
    emit changed();
}

void CatalogSync::setCloseCaption(const QString &caption)
{
    m_sCloseCaption = caption;
    emit changed();
}

void CatalogSync::start()
{
    m_limits = CurrentSyncLimits();
    m_nBooks = 0;
    m_nAnnouncedBooks = 0;
    try {
        m_writer = std::make_unique<PortionWriter>();
        QString url = GetConfigValue(QStringLiteral("incremental-update-url"));
        bool empty = true;
        const qint32 newest = m_writer->newestD(&empty);
        m_sNextUrl = url.replace(QStringLiteral("{LAST_UPDATE_UNIXTIME}"),
                                 QString::number(ResumeAfter(newest, empty)));
    } catch (const AppError &e) {
        // No address or no catalog: nothing can be synchronized; the window says so and stays.
        m_writer.reset();
        setCloseCaption(QStringLiteral("Закрыть"));
        emit aboutToAsk();
        MsgBox(e.description(), MsgWarningOk, kTitle);
        finish(End::Failed, e.description());
        return;
    }
    DoEvents();
    if (m_bAborted)
        return;
    RequestPortion();
}

void CatalogSync::abort()
{
    if (m_bAborted)
        return;
    m_bAborted = true;
    m_fetch.reset();
    m_ahead.clear();
    // A portion being written is finished first; the run ends when it returns.
    if (!m_bWriting)
        finish(End::Aborted);
}

void CatalogSync::finish(End end, const QString &message)
{
    if (m_end != End::Running)
        return;
    m_end = end;
    m_sMessage = message;
    m_fetch.reset();
    m_ahead.clear();
    if (m_writer) {
        m_writer->checkpoint();
        m_writer.reset();
    }
    emit finished();
}

void CatalogSync::fail(const QString &label, const QString &message)
{
    setLabel1(label);
    setCloseCaption(QStringLiteral("Закрыть"));
    emit aboutToAsk();
    MsgBox(message, MsgWarningOk, kTitle);
    finish(End::Failed, message);
}

void CatalogSync::RequestPortion()
{
    if (m_sTag.isEmpty()) {
        m_nAttempts = 5;
        m_sTag = QStringLiteral("*");
    } else {
        --m_nAttempts;
    }

    if (m_sNextUrl.isEmpty()) {
        m_sCloseCaption = QStringLiteral("Закрыть");
        setLabel1(QStringLiteral("Синхронизация завершена."));
        finish(End::Complete);
        return;
    }

    m_sCloseCaption = QStringLiteral("Превать");
    setLabel1(QStringLiteral("Получение порции данных...  (%1)").arg(m_nAttempts));
    if (m_nAttempts == 5 && !m_ahead.empty() && m_ahead.front()->urlTemplate() == m_sNextUrl) {
        m_fetch = std::move(m_ahead.front());
        m_ahead.pop_front();
        if (m_fetch->isDone()) {
            // Taken up from the event loop, as an answer that has just arrived would be.
            QTimer::singleShot(0, m_fetch.get(), [this] { portionLoaded(); });
            return;
        }
    } else {
        m_ahead.clear();
        m_fetch = std::make_unique<PortionFetch>(m_sNextUrl, m_limits.portionBytes, m_limits.fieldChars);
        connect(m_fetch.get(), &PortionFetch::arrived, this, &CatalogSync::lookFurther);
        m_fetch->start();
    }
    connect(m_fetch.get(), &PortionFetch::done, this, &CatalogSync::portionLoaded);
}

void CatalogSync::prefetch(const QString &url)
{
    m_ahead.push_back(std::make_unique<PortionFetch>(url, m_limits.portionBytes, m_limits.fieldChars));
    connect(m_ahead.back().get(), &PortionFetch::arrived, this, &CatalogSync::lookFurther);
    m_ahead.back()->start();
}

bool CatalogSync::isQueued(const QString &url) const
{
    if (m_fetched.contains(url) || (m_fetch && m_fetch->urlTemplate() == url))
        return true;
    for (const std::unique_ptr<PortionFetch> &ahead : m_ahead)
        if (ahead->urlTemplate() == url)
            return true;
    return false;
}

void CatalogSync::lookFurther()
{
    if (m_bAborted || m_ahead.size() >= MaxAhead)
        return;
    // The last portion of the chain asked for so far.
    const PortionFetch *last = m_ahead.empty() ? m_fetch.get() : m_ahead.back().get();
    if (!last)
        return;
    const QString next = last->nextAhead();
    if (!next.isEmpty() && !isQueued(next))
        prefetch(next);
}

void CatalogSync::portionLoaded()
{
    if (m_bAborted || !m_fetch)
        return;
    // The fetch may be the sender: it is kept alive until this handler is done with it.
    std::unique_ptr<PortionFetch> fetch = std::move(m_fetch);
    fetch->disconnect(this);
    if (fetch->ok()) {
        ApplyPortion(fetch.get());
        fetch.release()->deleteLater();
        return;
    }
    const QString reason = fetch->reason();
    fetch.release()->deleteLater();

    if (m_nAttempts > 0) {
        RequestPortion();
        return;
    }
    emit aboutToAsk();
    const int answer = MsgBox(QStringLiteral("Ошибка при получении данных:") + kCrLf + reason + kCrLf + kCrLf
                                      + QStringLiteral("Попробовать еще раз?"),
                              MsgErrorYesNo, kTitle);
    if (m_bAborted)
        return;
    if (answer == MsgYes) {
        m_sTag.clear();
        RequestPortion();
    } else {
        finish(End::Declined, reason);
    }
}

void CatalogSync::ApplyPortion(PortionFetch *fetch)
{
    m_sTag.clear();
    const QString url = fetch->urlTemplate();
    ParsedPortion &portion = fetch->portion();
    m_fetched.insert(url);
    m_sNextUrl = portion.next;
    m_nSkipped += portion.skipped;
    m_nCut += portion.records.cut();

    // A chain that comes back to an address of this run, or brings nothing for ever, never ends.
    if (!m_sNextUrl.isEmpty() && m_fetched.contains(m_sNextUrl)) {
        fail(QStringLiteral("Синхронизация остановлена."),
             QStringLiteral("Сервер повторно указал адрес порции, уже полученной в этой синхронизации:")
                     + kCrLf + m_sNextUrl + kCrLf + kCrLf + QStringLiteral("Синхронизация остановлена."));
        return;
    }
    m_nEmptyInRow = portion.records.empty() ? m_nEmptyInRow + 1 : 0;
    if (!m_sNextUrl.isEmpty() && m_nEmptyInRow >= MaxEmptyPortions) {
        fail(QStringLiteral("Синхронизация остановлена."),
             QStringLiteral("Сервер прислал %1 порций подряд без единой записи.").arg(MaxEmptyPortions)
                     + kCrLf + kCrLf + QStringLiteral("Синхронизация остановлена."));
        return;
    }

    setLabel1(QStringLiteral("Обновление локальной базы..."));
    DoEvents();
    // Closed while the label repainted: the portion is not applied and nothing follows.
    if (m_bAborted)
        return;
    if (!m_ahead.empty() && m_ahead.front()->urlTemplate() != m_sNextUrl)
        m_ahead.clear();
    if (m_ahead.empty() && !m_sNextUrl.isEmpty())
        prefetch(m_sNextUrl);
    lookFurther();

    const int booksBefore = m_nBooks;
    m_bWriting = true;
    m_sinceYield.start();
    try {
        m_writer->write(std::move(portion.records), [this, booksBefore](int applied) {
            // "Книг:" counts the records that changed the catalog. Nothing is painted between
            // two turns of the event loop, so the count is announced just before each turn.
            m_nBooks = booksBefore + applied;
            // Once the run is aborted the rest of the portion goes in without yields.
            if (!m_bAborted && m_sinceYield.elapsed() >= YieldEveryMs) {
                announceBooks();
                DoEvents();
                m_sinceYield.start();
            }
        });
    } catch (const AppError &e) {
        m_bWriting = false;
        // The portion was rolled back: the count goes back to what is in the catalog.
        m_nBooks = booksBefore;
        m_nAnnouncedBooks = m_nBooks;
        emit changed();
        if (m_bAborted) {
            finish(End::Aborted);
            return;
        }
        m_ahead.clear();
        fail(QStringLiteral("Ошибка при обновлении локальной базы."), e.description());
        return;
    }
    m_bWriting = false;
    announceBooks();
    emit portionWritten(m_nBooks - booksBefore);
    if (m_bAborted) {
        finish(End::Aborted);
        return;
    }
    RequestPortion();
}
