#pragma once

#include "models/app_user.h"
#include "models/payment.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace services {

// A reporting period: two local days, each held as its local midnight; start is never after end.
struct DateRange {
    QDateTime start;
    QDateTime end;

    QString startKey() const; // "yyyy-MM-dd"
    QString endKey() const;
    friend bool operator==(const DateRange&, const DateRange&) = default;
};

// How a period is named on screen and in print: its first day "dd/MM/yyyy", and when the last day differs,
// " — " and the last day.
QString periodLabel(const DateRange& range);

// The period presets of the reports, the money page and the procedures desk, read from utils::Clock.
// Every step counts calendar days, so a period across a daylight-saving change keeps its days.
DateRange todayRange();
DateRange thisWeekRange(); // from Saturday
DateRange thisMonthRange(); // to today, not the month's end
DateRange thisYearRange();

// The period compared with this one: as many days again, ending the day before it starts.
DateRange previousRange(const DateRange& range);
// The period's day keys, at most `limit` (the overview chart).
QStringList periodDays(const DateRange& range, int limit = 62);

// Whose figures a report shows: a doctor who is not an administrator in a clinic of more than one practising
// doctor (a count not yet known counts as 2) sees his own; everyone else the whole clinic.
std::optional<QString> reportDoctorId(const std::optional<int>& doctorCount, const models::AppUser& user);

// The payments of a period, kept 60 seconds per range for every report of the page; unscoped lists.
// Shared by the page's loads, which all run on the window's thread.
class ReportPaymentsCache {
public:
    static constexpr int maxAgeSeconds = 60;
    // Ranges kept at once; a new range beyond them drops the one fetched longest ago.
    static constexpr int maxRanges = 8;

    // The cached list when younger than 60 seconds at `now`.
    std::optional<QList<models::Payment>> fresh(const QString& start, const QString& end, const QDateTime& now) const;
    // When the kept list of that range was read.
    std::optional<QDateTime> storedAt(const QString& start, const QString& end) const;
    void store(const QString& start, const QString& end, const QDateTime& at, const QList<models::Payment>& list);

private:
    struct Entry {
        QDateTime at;
        QList<models::Payment> list;
    };
    QMap<QString, Entry> m_entries;
};

} // namespace services
