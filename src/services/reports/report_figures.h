#pragma once
// The figures of the reports page computed from lists already read: plain functions of their arguments, so
// that every rule can be checked without a database.

#include "models/booking.h"
#include "models/expense.h"
#include "models/patient.h"
#include "models/payment.h"
#include "models/queue_entry.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace l10n {
class AppStrings;
}

namespace services::reports {

struct MoneyReport;

using CountPairs = QList<std::pair<QString, int>>;
using AmountPairs = QList<std::pair<QString, double>>;

// Whole minutes from one time to another, truncated toward zero.
qint64 _minutesBetween(const QDateTime& from, const QDateTime& to);
// Halves away from zero.
int roundedAverage(qint64 sum, qint64 count);

struct AttendanceFigures {
    int avgConsult = 0;
    int avgWait = 0;
    QString busiestDay; // English weekday name, or "" when nobody was seen
    QString busiestHour; // "09:00–10:00", or ""
    int cancelled = 0;
    int noShows = 0;
};

// `seen` in the order the queue read returned them; ties of the busiest day and hour keep the first met.
AttendanceFigures _computeAttendance(const QList<models::QueueEntry>& all, const QList<models::QueueEntry>& seen,
                                     const QList<models::Booking>& bookings);
// "25%" from 3 no-shows and 9 seen; "—" when both are 0.
QString _noShowRateText(int noShows, int seen);

QList<models::QueueEntry> entriesWithStatus(const QList<models::QueueEntry>& entries, const QString& status);
int countWithStatus(const QList<models::QueueEntry>& entries, const QString& status);
// Latest day first; within a day, latest added first.
QList<models::QueueEntry> newestVisitsFirst(QList<models::QueueEntry> entries);

// Expense labels are the trimmed titles ("—" when blank); the six largest sums, largest first.
AmountPairs _groupExpenses(const QList<models::Expense>& expenses);
// Free revisits skipped; a missing doctor name goes under `anyDoctor`; largest first.
AmountPairs _groupRevenueByDoctor(const QList<models::Payment>& payments, const QString& anyDoctor);
QMap<QString, int> _countProceduresByDoctor(const QList<models::Payment>& payments, const QString& anyDoctor);
// By the catalogue label of each payment's source; largest first.
AmountPairs _groupIncomeBySource(const QList<models::Payment>& payments, const l10n::AppStrings& strings);

// "visit", "revisit_free", "treatment" or "sale".
QString paymentSourceKey(const models::Payment& payment);
// The visits table and money table through their filters (none: everything).
QList<models::QueueEntry> visibleVisits(const QList<models::QueueEntry>& visits,
                                        const std::optional<QString>& statusFilter,
                                        const std::optional<QString>& doctorFilter);
// The money report's filter choices and what its income list shows under each (see MoneyReport).
void _chooseIncome(MoneyReport& report, const QList<models::Payment>& payments);

// Diagnoses counted as visits are read, page by page: one count per lower-cased trimmed text, labelled with
// the first form met.
class DiagnosisCounter {
public:
    void add(const std::optional<QString>& diagnosis);
    // Most frequent first, at most `limit`.
    CountPairs top(int limit = 10) const;

private:
    QHash<QString, int> m_index; // lower-cased text -> position in m_counts
    CountPairs m_counts;
};
CountPairs _topDiagnosesFrom(const QList<std::optional<QString>>& diagnoses);

// The five age groups in their order, each with its upper bound in whole years.
const QList<std::pair<QString, int>>& ageGroupBounds();
// Whole years on `today`; none for a missing, blank or unreadable date and for an age outside 0..130.
std::optional<int> _ageOf(const std::optional<QString>& dateOfBirth, QDate today);

struct Demographics {
    QMap<QString, int> ages; // every group, from 0
    int female = 0;
    CountPairs frequent; // patients with more than one visit, most first, at most 5
    int male = 0;
    int returning = 0;
};
// `patients` as read by id, `seen` the completed entries of the period starting at `periodStart`.
Demographics _computeDemographics(const QList<models::Patient>& patients, const QList<models::QueueEntry>& seen,
                                  const QDateTime& periodStart, QDate today);

// Referral sources merged ignoring letter case (first form kept), most first; and the sum of all counts.
CountPairs groupReferralSources(const QList<models::Patient>& patients, int* total);

enum class ChangeTone { neutral, up, down };
struct Change {
    QString text;
    ChangeTone tone = ChangeTone::neutral;
};
Change _change(double current, double previous);
// "<current>   <change>   (<previous>)", each value money of `currency` or a whole number.
std::pair<QString, QString> _growthRow(const QString& label, double current, double previous, const QString& currency,
                                       bool money = false);

// Which extra collection figures a period shows beside its own total, and which days are read for it.
struct CollectionsWindow {
    QString fetchStart;
    QString fetchEnd;
    bool inThisMonth = false;
    bool showToday = false;
    bool showMonth = false;
};
CollectionsWindow collectionsWindow(const QString& start, const QString& end, const QString& monthStart,
                                    const QString& monthEnd, const QString& todayKey);

} // namespace services::reports
