/*
 * Turns lists of queue entries, payments, expenses, patients and bookings into averages, ranked
 * label and amount pairs, and ready-made texts for reports. The functions work on the lists passed
 * in and fetch nothing themselves. The groupings share one pattern: a hash adds up per label while
 * a separate list remembers the order labels were first met, and a stable sort then puts the
 * largest first with ties left in that order. Income choices work in two steps: _chooseIncome
 * fills a table keyed by doctor and source, and MoneyReport::shown looks one pair up, so it has to
 * run after the fill.
 */
#include "services/reports/report_figures.h"

#include "l10n/app_strings.h"
#include "models/payment_collections.h"
#include "services/reports/report_results.h"
#include "utils/money_format.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace services::reports {

namespace report_figures_detail {

// The limit is inclusive and compared with whole minutes: 479 minutes 59 seconds truncates to 479
// and still counts, while 480 minutes does not.
constexpr int kMaxCountedMinutes = 479;

// Keys in the order first counted; the busiest is the first with the strictly greatest count.
template <class Key>
class FirstMetCounter {
public:
    // The key must be looked up before ++m_counts[key], because operator[] inserts a missing key
    // with a zero count.
    void add(const Key& key)
    {
        if (!m_counts.contains(key))
            m_order.append(key);
        ++m_counts[key];
    }
    std::optional<Key> top() const
    {
        if (m_order.isEmpty())
            return std::nullopt;
        Key best = m_order.first();
        for (const Key& key : m_order) {
            // A later key with an equal count doesn't replace the earlier one: if 3 is met before
            // 1 and both end at four, 3 is returned.
            if (m_counts.value(key) > m_counts.value(best))
                best = key;
        }
        return best;
    }

private:
    // Holds each key of m_counts once. A QHash has no dependable iteration order, so ties could
    // not be settled from the hash alone.
    QList<Key> m_order;
    QHash<Key, int> m_counts;
};

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Expects `order` to hold each label once. The stable sort keeps labels with equal sums in the
// order given, so the same input gives the same rows each time.
AmountPairs largestFirst(const QList<QString>& order, const QHash<QString, double>& sums)
{
    AmountPairs pairs;
    pairs.reserve(order.size());
    for (const QString& label : order)
        pairs.append({label, sums.value(label)});
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return pairs;
}

// Payments that yield no doctor name all get the `anyDoctor` label, so the groupings gather them
// in one row.
QString doctorLabel(const models::Payment& payment, const QString& anyDoctor)
{
    return models::paymentDoctorName(payment).value_or(anyDoctor);
}

} // namespace report_figures_detail

namespace rfd = report_figures_detail;

// Negative below a full minute also becomes 0: an end 59 seconds before the start gives 0, and 60
// seconds before gives -1.
qint64 _minutesBetween(const QDateTime& from, const QDateTime& to)
{
    return from.secsTo(to) / 60; // integer division truncates toward zero
}

// Halves round away from zero, so a sum of 25 over 2 gives 13. A count of zero gives 0 instead of
// dividing by it.
int roundedAverage(qint64 sum, qint64 count)
{
    if (count <= 0)
        return 0;
    return int(std::llround(double(sum) / double(count)));
}

// Waits, consultations and busiest times come from `seen`, no-shows from `all` and cancellations
// from `bookings`, so a no-show must be present in `all` to be counted.
AttendanceFigures _computeAttendance(const QList<models::QueueEntry>& all, const QList<models::QueueEntry>& seen,
                                     const QList<models::Booking>& bookings)
{
    qint64 waitSum = 0, waitCount = 0, consultSum = 0, consultCount = 0;
    rfd::FirstMetCounter<int> weekdays;
    rfd::FirstMetCounter<int> hours;
    for (const models::QueueEntry& entry : seen) {
        if (entry.startedAt) {
            const qint64 wait = _minutesBetween(entry.addedAt, *entry.startedAt);
            // A duration outside the range is left out of both the sum and the count, so one
            // forgotten entry neither stretches nor dilutes the average.
            if (wait >= 0 && wait <= rfd::kMaxCountedMinutes) {
                waitSum += wait;
                ++waitCount;
            }
            // Nested under startedAt because a consultation needs both times; an entry without a
            // start adds to neither average but can still count for the weekday and hour.
            if (entry.completedAt) {
                const qint64 consult = _minutesBetween(*entry.startedAt, *entry.completedAt);
                if (consult >= 0 && consult <= rfd::kMaxCountedMinutes) {
                    consultSum += consult;
                    ++consultCount;
                }
            }
        }
        // The weekday comes from the entry's own date text and the hour from addedAt, so an
        // unreadable date loses only the weekday.
        const QDate day = QDate::fromString(entry.date, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            weekdays.add(day.dayOfWeek());
        // Converted to local time first, since the hour is shown to readers as a clock time.
        if (entry.addedAt.isValid())
            hours.add(entry.addedAt.toLocalTime().time().hour());
    }
    AttendanceFigures figures;
    figures.avgWait = roundedAverage(waitSum, waitCount);
    figures.avgConsult = roundedAverage(consultSum, consultCount);
    // 1 January 2024 was a Monday, so Qt's weekday numbers 1 to 7 serve directly as days of that
    // month: 3 gives 3 January, "Wednesday". The English locale keeps the name independent of the
    // system language.
    if (const std::optional<int> weekday = weekdays.top())
        figures.busiestDay = QLocale(QLocale::English).toString(QDate(2024, 1, *weekday), QStringLiteral("dddd"));
    // The modulo wraps the end of the last hour: 23 gives 23:00 to 00:00, not 24:00.
    if (const std::optional<int> hour = hours.top())
        figures.busiestHour = rfd::twoDigits(*hour) + QStringLiteral(":00\u2013") + rfd::twoDigits((*hour + 1) % 24)
                              + QStringLiteral(":00");
    figures.noShows = countWithStatus(all, models::QueueStatus::noShow);
    figures.cancelled = int(std::count_if(bookings.begin(), bookings.end(), [](const models::Booking& b) {
        return b.status == models::BookingStatus::cancelled;
    }));
    return figures;
}

// The share is taken of no-shows plus seen: 1 no-show and 7 seen is 12.5, shown as "13%". With
// neither there is no rate, so a dash is returned rather than "0%".
QString _noShowRateText(int noShows, int seen)
{
    const int all = noShows + seen;
    if (all == 0)
        return QStringLiteral("—");
    return QString::number(std::llround(noShows * 100.0 / all)) + QLatin1Char('%');
}

QList<models::QueueEntry> entriesWithStatus(const QList<models::QueueEntry>& entries, const QString& status)
{
    QList<models::QueueEntry> found;
    for (const models::QueueEntry& entry : entries) {
        if (entry.status == status)
            found.append(entry);
    }
    return found;
}

int countWithStatus(const QList<models::QueueEntry>& entries, const QString& status)
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [&](const models::QueueEntry& e) { return e.status == status; }));
}

// Takes the list by value, so the caller's order is untouched. Dates are compared as text, which
// matches calendar order for year-first, zero-padded dates; addedAt decides within one day.
QList<models::QueueEntry> newestVisitsFirst(QList<models::QueueEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const models::QueueEntry& a, const models::QueueEntry& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.addedAt > b.addedAt;
    });
    return entries;
}

// Titles are grouped after trimming but with case kept, so "Rent" and "rent" stay apart, and blank
// titles share the dash row.
AmountPairs _groupExpenses(const QList<models::Expense>& expenses)
{
    QList<QString> order;
    QHash<QString, double> sums;
    for (const models::Expense& expense : expenses) {
        const QString title = expense.title.trimmed();
        const QString label = title.isEmpty() ? QStringLiteral("—") : title;
        if (!sums.contains(label))
            order.append(label);
        sums[label] += expense.amount;
    }
    AmountPairs pairs = rfd::largestFirst(order, sums);
    // Rows past the sixth are dropped, not merged, so the returned amounts can add up to less than
    // the total spent.
    if (pairs.size() > 6)
        pairs.resize(6);
    return pairs;
}

AmountPairs _groupRevenueByDoctor(const QList<models::Payment>& payments, const QString& anyDoctor)
{
    QList<QString> order;
    QHash<QString, double> sums;
    for (const models::Payment& payment : payments) {
        // Skipped before the label is recorded, so a doctor with nothing but free revisits gets no
        // row at all.
        if (payment.type == models::PaymentTypes::revisitFree)
            continue;
        const QString label = rfd::doctorLabel(payment, anyDoctor);
        if (!sums.contains(label))
            order.append(label);
        sums[label] += payment.amount;
    }
    return rfd::largestFirst(order, sums);
}

// Doctors without a treatment payment are absent rather than zero, and the QMap returns the rest
// sorted by label.
QMap<QString, int> _countProceduresByDoctor(const QList<models::Payment>& payments, const QString& anyDoctor)
{
    QMap<QString, int> counts;
    for (const models::Payment& payment : payments) {
        if (payment.isTreatment())
            ++counts[rfd::doctorLabel(payment, anyDoctor)];
    }
    return counts;
}

// Groups by the shown label, not by payment type, so types that share a label share a row. Free
// revisits are kept here, unlike in the revenue by doctor.
AmountPairs _groupIncomeBySource(const QList<models::Payment>& payments, const l10n::AppStrings& strings)
{
    QList<QString> order;
    QHash<QString, double> sums;
    for (const models::Payment& payment : payments) {
        const QString label = models::paymentSourceLabel(strings, payment);
        if (!sums.contains(label))
            order.append(label);
        sums[label] += payment.amount;
    }
    return rfd::largestFirst(order, sums);
}

// Any type other than the three named counts as a visit. A new key returned here must also join
// the list in _chooseIncome, or its payments are counted but never offered as a choice.
QString paymentSourceKey(const models::Payment& payment)
{
    if (payment.type == models::PaymentTypes::revisitFree || payment.type == models::PaymentTypes::treatment
        || payment.type == models::PaymentTypes::sale)
        return payment.type;
    return models::PaymentTypes::visit;
}

// An entry must pass both filters when both are set. The entry's doctor name is trimmed but the
// filter is not, so the filter has to arrive trimmed; the match is case-sensitive.
QList<models::QueueEntry> visibleVisits(const QList<models::QueueEntry>& visits,
                                        const std::optional<QString>& statusFilter,
                                        const std::optional<QString>& doctorFilter)
{
    if (!statusFilter && !doctorFilter)
        return visits;
    QList<models::QueueEntry> shown;
    for (const models::QueueEntry& entry : visits) {
        if (statusFilter && entry.status != *statusFilter)
            continue;
        if (doctorFilter && entry.doctorName.value_or(QString()).trimmed() != *doctorFilter)
            continue;
        shown.append(entry);
    }
    return shown;
}

// A choice left open becomes an empty string, the same key _chooseIncome uses for "any". A pair
// with no payments gives a default ShownIncome.
MoneyReport::ShownIncome MoneyReport::shown(
    const std::optional<QString>& doctor, const std::optional<QString>& source) const
{
    return shownIncome.value({ doctor.value_or(QString()), source.value_or(QString()) });
}

// Each payment is counted under every choice that would show it: a treatment by doctor A goes
// under any/any, any/treatment, A/any and A/treatment. Counts add to what the report already
// holds, so it should be run once per report.
void _chooseIncome(MoneyReport& report, const QList<models::Payment>& payments)
{
    QSet<QString> doctors;
    QSet<QString> sources;
    const auto count = [&report](const QString& doctor, const QString& source, const models::Payment& payment) {
        MoneyReport::ShownIncome& shown = report.shownIncome[{ doctor, source }];
        ++shown.count;
        // `count` covers all matching payments, while `first` stops growing at the limit and keeps
        // the input order.
        if (shown.first.size() < MoneyReport::shownIncomeRecords)
            shown.first.append(payment);
    };
    for (const models::Payment& payment : payments) {
        const QString doctor = payment.doctorName.value_or(QString()).trimmed();
        const QString source = paymentSourceKey(payment);
        sources.insert(source);
        count({}, {}, payment);
        count({}, source, payment);
        // An empty doctor key already means any doctor, so going on would count this payment twice
        // in the two cells just filled.
        if (doctor.isEmpty())
            continue; // listed under no doctor's choice
        doctors.insert(doctor);
        count(doctor, {}, payment);
        count(doctor, source, payment);
    }
    // A choice is offered only when there are at least two values to choose between. The set has
    // no fixed order, hence the sort.
    if (doctors.size() >= 2) {
        report.doctorOptions = QStringList(doctors.cbegin(), doctors.cend());
        std::sort(report.doctorOptions.begin(), report.doctorOptions.end());
    }
    if (sources.size() >= 2) {
        for (const QString& key : { models::PaymentTypes::visit, models::PaymentTypes::treatment,
                 models::PaymentTypes::sale, models::PaymentTypes::revisitFree })
            if (sources.contains(key))
                report.sourceOptions << key;
    }
}

// Matches without regard to case or outer spaces but keeps the first spelling: "Flu" and then "flu
// " give one pair, "Flu" with 2.
void DiagnosisCounter::add(const std::optional<QString>& diagnosis)
{
    const QString text = diagnosis.value_or(QString()).trimmed();
    if (text.isEmpty())
        return;
    const QString key = text.toLower();
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        ++m_counts[*it].second;
        return;
    }
    // Stores the position in m_counts. Positions stay right because pairs are only appended there,
    // and top() sorts a copy.
    m_index.insert(key, int(m_counts.size()));
    m_counts.append({text, 1});
}

CountPairs DiagnosisCounter::top(int limit) const
{
    CountPairs pairs = m_counts;
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (pairs.size() > limit)
        pairs.resize(limit);
    return pairs;
}

CountPairs _topDiagnosesFrom(const QList<std::optional<QString>>& diagnoses)
{
    DiagnosisCounter counter;
    for (const std::optional<QString>& diagnosis : diagnoses)
        counter.add(diagnosis);
    return counter.top();
}

// Each number is the highest age in its group, and the groups must stay in rising order because
// the first that fits is taken: 60 falls in "41-60" and 61 in "60+". The last bound lies above the
// largest age _ageOf returns, so every known age finds a group.
const QList<std::pair<QString, int>>& ageGroupBounds()
{
    static const QList<std::pair<QString, int>> groups{{QStringLiteral("0-12"), 12},
                                                       {QStringLiteral("13-25"), 25},
                                                       {QStringLiteral("26-40"), 40},
                                                       {QStringLiteral("41-60"), 60},
                                                       {QStringLiteral("60+"), 200}};
    return groups;
}

std::optional<int> _ageOf(const std::optional<QString>& dateOfBirth, QDate today)
{
    const QString text = dateOfBirth.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDate birth = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Accepts longer text that begins with a date, such as "1990-05-17T00:00:00", by reading its
    // first ten characters.
    if (!birth.isValid())
        birth = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!birth.isValid())
        return std::nullopt;
    int age = today.year() - birth.year();
    // Takes a year off until the birthday is reached: born 1990-05-17, the age on 2024-05-16 is
    // 33, and 34 a day later.
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    // A birth date in the future or more than 130 years back is treated as unknown rather than
    // shown.
    if (age < 0 || age > 130)
        return std::nullopt;
    return age;
}

Demographics _computeDemographics(const QList<models::Patient>& patients, const QList<models::QueueEntry>& seen,
                                  const QDateTime& periodStart, QDate today)
{
    Demographics result;
    // Each group starts at zero so that those without patients still appear in the result.
    for (const auto& group : ageGroupBounds())
        result.ages.insert(group.first, 0);

    QSet<QString> seenIds;
    QList<QString> visitOrder;
    QHash<QString, int> visits;
    for (const models::QueueEntry& entry : seen) {
        const QString id = entry.patientId.value_or(QString());
        if (id.isEmpty())
            continue;
        seenIds.insert(id);
        if (!visits.contains(id))
            visitOrder.append(id);
        ++visits[id];
    }

    // The pointers refer to elements of `patients`, which outlives this function's use of them and
    // is not changed here.
    QHash<QString, const models::Patient*> counted;
    for (const models::Patient& patient : patients) {
        // Counts people, not visits: patients without a visit in `seen` are skipped, and of
        // records sharing an id only the first counts.
        if (!seenIds.contains(patient.id) || counted.contains(patient.id))
            continue;
        counted.insert(patient.id, &patient);
        // Only the first letter is tested, in either case. Other or blank values go to neither
        // count, so the two can add up to less than the patients counted.
        const QString gender = patient.gender.value_or(QString()).toLower();
        if (gender.startsWith(QLatin1Char('m')))
            ++result.male;
        else if (gender.startsWith(QLatin1Char('f')))
            ++result.female;
        if (const std::optional<int> age = _ageOf(patient.dateOfBirth, today)) {
            for (const auto& group : ageGroupBounds()) {
                if (*age <= group.second) {
                    ++result.ages[group.first];
                    // Without this break, an age of 10 would be added to all five groups, since it
                    // lies under every bound.
                    break;
                }
            }
        }
        // Returning means the patient's record was created before the period began; one created
        // exactly at its start is not included.
        if (patient.createdAt.isValid() && patient.createdAt < periodStart)
            ++result.returning;
    }

    for (const QString& id : visitOrder) {
        const int count = visits.value(id);
        if (count <= 1)
            continue;
        // A visit may carry an id with no matching patient record; it still ranks, under a dash.
        const models::Patient* patient = counted.value(id);
        result.frequent.append({patient ? patient->fullName : QStringLiteral("—"), count});
    }
    std::stable_sort(result.frequent.begin(), result.frequent.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (result.frequent.size() > 5)
        result.frequent.resize(5);
    return result;
}

// `total` receives the number of non-blank mentions, not of patients, so a patient naming two
// sources adds 2. It may be null when the caller has no use for it.
CountPairs groupReferralSources(const QList<models::Patient>& patients, int* total)
{
    CountPairs sources;
    QHash<QString, int> index;
    int sum = 0;
    for (const models::Patient& patient : patients) {
        for (const QString& raw : patient.referral) {
            const QString source = raw.trimmed();
            if (source.isEmpty())
                continue;
            ++sum;
            const QString key = source.toCaseFolded();
            const auto it = index.constFind(key);
            if (it != index.constEnd()) {
                ++sources[*it].second;
            } else {
                // `index` holds positions in `sources`, so the sort has to wait until the loop is
                // done.
                index.insert(key, int(sources.size()));
                sources.append({source, 1});
            }
        }
    }
    std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (total)
        *total = sum;
    return sources;
}

Change _change(double current, double previous)
{
    if (previous == 0 && current == 0)
        return {QStringLiteral("—"), ChangeTone::neutral};
    // A zero base allows no percentage, so only an arrow is shown.
    if (previous == 0)
        return {QStringLiteral("▲"), ChangeTone::up};
    // For example, 200 falling to 150 gives -50 * 100 / 200, shown as "-25%".
    const double pct = (current - previous) * 100.0 / previous;
    // A fall of less than half a percent still reads as a fall: "-0%".
    const double rounded = std::round(pct);
    QString number = QString::number(rounded, 'f', 0);
    // Tests for an existing sign because rounding -0.3 gives negative zero, whose text may already
    // carry a minus.
    if (pct < 0 && !number.startsWith(QLatin1Char('-')))
        number.prepend(QLatin1Char('-'));
    const QString text = (pct > 0 ? QStringLiteral("+") : QString()) + number + QLatin1Char('%');
    // The tone follows the unrounded value, and no change at all reads "0%" with the upward tone.
    return {text, pct >= 0 ? ChangeTone::up : ChangeTone::down};
}

// A count of 120 after 100 reads "120   +20%   (100)". The change is worked out from the raw
// values, not the rounded ones shown.
std::pair<QString, QString> _growthRow(const QString& label, double current, double previous, const QString& currency,
                                       bool money)
{
    const auto shown = [&](double value) {
        return money ? utils::formatCurrencyAmount(value, currency) : QString::number(std::llround(value));
    };
    const QString row = shown(current) + QStringLiteral("   ") + _change(current, previous).text + QStringLiteral("   (")
                        + shown(previous) + QLatin1Char(')');
    return {label, row};
}

// Dates are compared as text, so all five must share one year-first, zero-padded form. For a
// period of 4 to 10 March with today the 6th, the whole of March is fetched and both extra figures
// are shown.
CollectionsWindow collectionsWindow(const QString& start, const QString& end, const QString& monthStart,
                                    const QString& monthEnd, const QString& todayKey)
{
    CollectionsWindow window;
    window.inThisMonth = start >= monthStart && end <= monthEnd;
    window.fetchStart = window.inThisMonth ? monthStart : start;
    window.fetchEnd = window.inThisMonth ? monthEnd : end;
    const bool isToday = start == todayKey && end == todayKey;
    const bool wholeMonth = start == monthStart && end == monthEnd;
    const bool containsToday = start <= todayKey && todayKey <= end;
    // Today's figure is left out when the period is today alone, as it would repeat the period's
    // own.
    window.showToday = containsToday && !isToday;
    // Depends on inThisMonth because only then does the fetched range cover the whole month.
    window.showMonth = window.inThisMonth && !wholeMonth;
    return window;
}

} // namespace services::reports
