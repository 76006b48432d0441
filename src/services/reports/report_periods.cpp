/*
 * Works out the day ranges that reports cover and keeps recently read payments by range. The
 * presets take today from the clock and build their range through daysRange; startKey and endKey
 * turn a range into the stored day strings that also identify a cache entry. A caller asks the
 * cache for a fresh list first and stores what it read when there is none.
 */
#include "services/reports/report_periods.h"

#include "models/doctor_scope.h"
#include "services/off_thread.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <utility>

namespace services {

namespace report_periods_detail {

// Each preset calls this once, so both its ends rest on the same day even around midnight.
QDate clockToday()
{
    return utils::Clock::now().date();
}

// The end is the first moment of the last day, yet that day belongs to the range. Comparing
// timestamps with it directly would lose the last day.
DateRange daysRange(QDate start, QDate end)
{
    return {start.startOfDay(), end.startOfDay()};
}

// Only an identical range matches: a cached year does not serve a month within it.
QString rangeKey(const QString& start, const QString& end)
{
    return start + QLatin1Char('|') + end;
}

} // namespace report_periods_detail

namespace rpd = report_periods_detail;

QString DateRange::startKey() const
{
    return utils::storedDay(start.date());
}

QString DateRange::endKey() const
{
    return utils::storedDay(end.date());
}

QString periodLabel(const DateRange& range)
{
    const QString first = utils::showDay(range.start.date());
    const QString last = utils::showDay(range.end.date());
    return last == first ? first : first + QStringLiteral(" — ") + last;
}

DateRange todayRange()
{
    const QDate today = rpd::clockToday();
    return rpd::daysRange(today, today);
}

DateRange thisWeekRange()
{
    const QDate today = rpd::clockToday();
    return rpd::daysRange(utils::startOfWeek(today.startOfDay()).date(), today);
}

DateRange thisMonthRange()
{
    const QDate today = rpd::clockToday();
    return rpd::daysRange(QDate(today.year(), today.month(), 1), today);
}

DateRange thisYearRange()
{
    const QDate today = rpd::clockToday();
    return rpd::daysRange(QDate(today.year(), 1, 1), today);
}

// Same number of days, ending the day before: 10 to 16 March gives 3 to 9 March.
DateRange previousRange(const DateRange& range)
{
    const QDate start = range.start.date();
    const qint64 days = start.daysTo(range.end.date());
    const QDate end = start.addDays(-1);
    return rpd::daysRange(end.addDays(-days), end);
}

// A range longer than the limit keeps its earliest days.
QStringList periodDays(const DateRange& range, int limit)
{
    QStringList days;
    const QDate last = range.end.date();
    for (QDate day = range.start.date(); day <= last && days.size() < limit; day = day.addDays(1))
        days.append(utils::storedDay(day));
    return days;
}

// An unknown doctor count is taken as two.
std::optional<QString> reportDoctorId(const std::optional<int>& doctorCount, const models::AppUser& user)
{
    return models::effectiveDoctorId(doctorCount.value_or(2), user);
}

std::optional<QList<models::Payment>> ReportPaymentsCache::fresh(const QString& start, const QString& end,
                                                                 const QDateTime& now) const
{
    const auto it = m_entries.constFind(rpd::rangeKey(start, end));
    if (it == m_entries.constEnd())
        return std::nullopt;
    // A negative age means the clock went back since storing; such an entry counts as stale.
    const qint64 age = it->at.msecsTo(now);
    if (age < 0 || age >= qint64(maxAgeSeconds) * 1000)
        return std::nullopt;
    return it->list;
}

std::optional<QDateTime> ReportPaymentsCache::storedAt(const QString& start, const QString& end) const
{
    const auto it = m_entries.constFind(rpd::rangeKey(start, end));
    if (it == m_entries.constEnd())
        return std::nullopt;
    return it->at;
}

void ReportPaymentsCache::store(const QString& start, const QString& end, const QDateTime& at,
                                const QList<models::Payment>& list)
{
    const QString key = rpd::rangeKey(start, end);
    // Replacing a stored range pushes no other out.
    if (!m_entries.contains(key) && m_entries.size() >= maxRanges) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->at < oldest->at)
                oldest = it;
        }
        // A year of payments takes as long to free as to read: it goes on a worker.
        letGoOffThread(std::move(oldest->list));
        m_entries.erase(oldest);
    }
    // Emptied first, so the insert below has no long list to free.
    if (const auto replaced = m_entries.find(key); replaced != m_entries.end())
        letGoOffThread(std::exchange(replaced->list, {}));
    m_entries.insert(key, {at, list});
}

} // namespace services
