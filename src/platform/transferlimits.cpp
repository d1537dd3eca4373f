#include "platform/transferlimits.h"
#include "platform/context.h"
#include <QLocale>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <utility>

namespace platform {

namespace {

// Seconds as a Russian reader writes them: "30", "3600", "0,5".
QString seconds(int ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000);
    QString text = QLocale(QLocale::Russian, QLocale::Russia).toString(ms / 1000.0, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

// Watches one reply's progress once a second (or once a window, when the window is shorter);
// when the bytes of the last window stay under the minimum (but are not none), calls tooSlow once
// with the reason. A child of the reply: it goes with it.
class RateWatch : public QObject {
public:
    RateWatch(QNetworkReply *reply, std::function<void(const QString &)> tooSlow)
        : QObject(reply), m_tooSlow(std::move(tooSlow)), m_windowMs(context().rateWindowMs),
          m_tickMs(std::min(m_windowMs, 1000)), m_ticks(std::max(1, m_windowMs / m_tickMs)),
          m_minimum(context().minBytesPerSecond * m_windowMs / 1000)
    {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { m_received = received; });
        m_samples.push_back(0);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(m_tickMs);
        connect(&m_timer, &QTimer::timeout, this, &RateWatch::tick);
        m_timer.start();
    }

private:
    void tick()
    {
        m_samples.push_back(m_received);
        if (qsizetype(m_samples.size()) <= m_ticks)
            return;
        const qint64 inWindow = m_samples.back() - m_samples.front();
        m_samples.pop_front();
        // Nothing at all is silence, which the time-out gives up with its own reason.
        if (inWindow >= m_minimum || inWindow == 0)
            return;
        m_timer.stop();
        const qint64 rate = context().minBytesPerSecond;
        // The callback lets go of the reply, and with it of this watch, later.
        const QString note = context().rateNote;
        m_tooSlow(QStringLiteral("Сервер передает данные слишком медленно: меньше %1 за %2 с")
                          .arg(rate % 1024 == 0 ? QStringLiteral("%1 КБ/с").arg(rate / 1024)
                                                : QStringLiteral("%1 байт/с").arg(rate))
                          .arg(seconds(m_windowMs))
                  + (note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note)));
    }

    std::function<void(const QString &)> m_tooSlow;
    int m_windowMs;
    int m_tickMs;
    int m_ticks; // samples in one window
    qint64 m_minimum;
    qint64 m_received = 0;
    std::deque<qint64> m_samples; // bytes received at each tick since the start
    QTimer m_timer;
};

} // namespace

void setMinimumTransferRate(qint64 bytesPerSecond, int windowMs)
{
    context().minBytesPerSecond = bytesPerSecond < 0 ? 0 : bytesPerSecond;
    context().rateWindowMs = windowMs < 1 ? 1 : windowMs;
}

QString silenceReason()
{
    const QString note = context().timeoutNote;
    return QStringLiteral("Сервер не ответил за %1 с").arg(seconds(context().timeoutMs))
            + (note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note));
}

QString deadlineReason(int ms, const QString &what)
{
    return QStringLiteral("Загрузка не закончилась за %1 с (%2)").arg(seconds(ms), what);
}

void watchDeadline(QNetworkReply *reply, int ms, std::function<void()> over)
{
    if (ms > 0)
        QTimer::singleShot(ms, Qt::PreciseTimer, reply, std::move(over));
}

void watchRate(QNetworkReply *reply, std::function<void(const QString &reason)> tooSlow)
{
    if (context().minBytesPerSecond > 0 && context().rateWindowMs > 0)
        new RateWatch(reply, std::move(tooSlow));
}

} // namespace platform
