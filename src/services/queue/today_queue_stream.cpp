// The today stream of QueueService that follows the calendar across midnight.

#include "services/queue/queue_service.h"
#include "utils/clock.h"
#include "utils/clock_changes.h"

#include <QTimer>

namespace services {

namespace today_queue_stream_detail {

// Holds the listener of the current day and re-listens on the next one when its timer fires at midnight.
// A timer that fires early (the clock has not reached the new day) is armed again. The timer counts elapsed
// time, so when the clock is set (after sleep, by hand) the day is looked at again and the timer re-armed.
class DayFollowingSource : public QObject {
public:
    DayFollowingSource(QueueService queue, QueueTodayStreamOptions options, QueueService::QueueStream::Sink sink)
        : m_queue(std::move(queue)), m_options(options), m_sink(std::move(sink))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
        QObject::connect(&utils::ClockChanges::instance(), &utils::ClockChanges::moved, this, [this] { onTimer(); });
        listenToday();
    }

private:
    void listenToday()
    {
        m_day = QueueService::_todayStr();
        m_current.reset();
        m_current = m_queue.getTodayQueueStream(m_options).listen(m_sink.onValue, m_sink.onError);
        arm();
    }
    void arm() { m_timer.start(int(std::min<qint64>(utils::Clock::msecsToNextMidnight(), 3600 * 1000))); }
    void onTimer()
    {
        if (QueueService::_todayStr() == m_day)
            arm();
        else
            listenToday();
    }

    QueueService m_queue;
    QueueTodayStreamOptions m_options;
    QueueService::QueueStream::Sink m_sink;
    QTimer m_timer;
    QString m_day;
    std::unique_ptr<cloud::Subscription> m_current;
};

} // namespace today_queue_stream_detail

QueueService::QueueStream QueueService::getTodayQueueStreamAcrossMidnight(TodayStreamOptions options) const
{
    const QueueService queue(m_database);
    return QueueStream([queue, options](QueueStream::Sink sink) -> std::unique_ptr<QObject> {
        return std::make_unique<today_queue_stream_detail::DayFollowingSource>(queue, options, std::move(sink));
    });
}

} // namespace services
