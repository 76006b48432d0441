/*
 * Turns one loaded report record into the text rows that get printed, and supplies the report's
 * title and the status labels. reportMetrics finds which record the variant holds, collects label
 * and value pairs in a Rows object carrying that record's currency, and returns them in the order
 * they were added. Nothing is loaded or kept between calls: apart from net profit and the doctors'
 * percentages, which are worked out here, the figures come ready from the record. Amounts that
 * stand alone in a value go through Rows::money, while amounts mixed with other text go through
 * moneyText so that their direction is isolated.
 */
#include "services/reports/report_metrics.h"

#include "l10n/app_strings.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"

#include <cmath>

namespace services::reports {

namespace report_metrics_detail {

// Lists inside one printed value, whatever the interface language.
const QString kJoin = QStringLiteral("\u060C  ");

// QString::number ignores the locale, so a count has no grouping separators: 1234 prints as
// "1234".
QString number(qint64 n)
{
    return QString::number(n);
}

// Collects the rows of one report. The currency is fixed at construction, so every amount of a
// report prints in the same one, and the append order is the print order. The overloads of add let
// a count be passed directly; an amount must go through money or moneyText, or it would lose its
// currency.
class Rows {
public:
    explicit Rows(QString currency) : m_currency(std::move(currency)) {}
    void add(const QString& label, const QString& value) { m_pairs.append({label, value}); }
    void add(const QString& label, qint64 value) { add(label, number(value)); }
    void money(const QString& label, double amount) { add(label, utils::formatCurrencyAmount(amount, m_currency)); }
    // An amount inside a longer value: "40,000 IQD" keeps its order on a right-to-left page, where the digits
    // and the currency code would swap places around the words.
    QString moneyText(double amount) const
    {
        return utils::isolatedLtr(utils::formatCurrencyAmount(amount, m_currency));
    }
    PdfPairs pairs() const { return m_pairs; }

private:
    QString m_currency;
    PdfPairs m_pairs;
};

// Formats each pair and puts kJoin between the results, in the list's own order. An empty list
// gives an empty string, so the callers check for emptiness first and leave out the whole row
// instead of printing a label with no value.
template <class Pairs, class Format>
QString joined(const Pairs& pairs, Format format)
{
    QStringList parts;
    for (const auto& pair : pairs)
        parts << format(pair);
    return parts.join(kJoin);
}

} // namespace report_metrics_detail

namespace rmd = report_metrics_detail;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added report type here.
QString reportTitle(const l10n::AppStrings& strings, ReportType type)
{
    switch (type) {
    case ReportType::visits:
        return strings.reportTypeVisits();
    case ReportType::overview:
        return strings.reportOverview();
    case ReportType::attendance:
        return strings.reportTypeAttendance();
    case ReportType::money:
        return strings.reportTypeMoney();
    case ReportType::collections:
        return strings.reportTypeCollections();
    case ReportType::clinical:
        return strings.reportTypeClinical();
    case ReportType::patients:
        return strings.reportTypePatients();
    case ReportType::doctors:
        return strings.reportTypeDoctors();
    case ReportType::growth:
        return strings.reportTypeGrowth();
    case ReportType::treatments:
        return strings.reportTypeTreatments();
    case ReportType::referrals:
        return strings.reportTypeReferrals();
    }
    // Reached only by a value that matches none of the cases above; the title is then empty.
    return QString();
}

// Stored statuses are strings, hence the chain of comparisons in place of a switch.
QString visitStatusLabel(const l10n::AppStrings& strings, const QString& status)
{
    if (status == models::QueueStatus::completed)
        return strings.completedStatus();
    if (status == models::QueueStatus::noShow)
        return strings.noShow();
    if (status == models::QueueStatus::inProgress)
        return strings.inProgress();
    if (status == models::QueueStatus::waiting)
        return strings.waiting();
    return status;
}

// Builds the value printed beside one patient's name. With visits 25,000 and procedures 40,000,
// the total of 65,000 comes first, then both parts in brackets. A patient with only procedures
// still gets a bracket, since it tells what the money was for; so does one with only free visits,
// whose count the total cannot show.
QString _patientPrintLine(const l10n::AppStrings& strings, const models::PatientCollections& row,
                          const QString& currency)
{
    const auto money = [&](double amount) {
        return utils::isolatedLtr(utils::formatCurrencyAmount(amount, currency));
    };
    QStringList parts;
    // Amounts are tested against zero and not for being positive, so a negative sum still appears
    // in the breakdown.
    if (row.visits != 0)
        parts << models::sourceKeyLabel(strings, models::PaymentTypes::visit) + QStringLiteral(": ") + money(row.visits);
    if (row.procedures != 0)
        parts << models::sourceKeyLabel(strings, models::PaymentTypes::treatment) + QStringLiteral(": ")
                     + money(row.procedures);
    if (row.invoices != 0)
        parts << models::sourceKeyLabel(strings, models::PaymentTypes::sale) + QStringLiteral(": ") + money(row.invoices);
    if (row.freeVisits > 0)
        parts << models::sourceKeyLabel(strings, models::PaymentTypes::revisitFree) + QStringLiteral(" × ")
                     + QString::number(row.freeVisits);
    // A patient who paid visit fees only prints the total alone: the breakdown would repeat it.
    const bool visitsOnly = row.procedures == 0 && row.invoices == 0 && row.freeVisits <= 0;
    if (parts.isEmpty() || visitsOnly)
        return utils::formatCurrencyAmount(row.total, currency);
    // The total is isolated here because bracketed text follows it; the plain total returned above
    // has nothing beside it to change places with.
    return money(row.total) + QStringLiteral("   (") + parts.join(rmd::kJoin) + QLatin1Char(')');
}

// At most one of the blocks below runs, as get_if gives null for every alternative the variant
// does not hold. The filters matter to the visits report alone; other kinds ignore them. A new
// report kind needs its own block here, or it prints without rows.
PdfPairs reportMetrics(const l10n::AppStrings& strings, const ReportResult& result, const VisitFilters& filters)
{
    const auto& s = strings;
    if (const auto* r = std::get_if<VisitsReport>(&result)) {
        // Filtered once, and the three counts below all use this list, so they agree with each
        // other.
        const QList<models::QueueEntry> shown = visibleVisits(r->visits, filters.status, filters.doctor);
        rmd::Rows rows(r->currency);
        rows.add(s.reportTypeVisits(), shown.size());
        rows.add(s.patientsSeen(), countWithStatus(shown, models::QueueStatus::completed));
        rows.add(s.noShowsCount(), countWithStatus(shown, models::QueueStatus::noShow));
        if (filters.status)
            rows.add(s.status(), visitStatusLabel(s, *filters.status));
        // The doctor filter is printed as given, while the status filter is first turned into its
        // label.
        if (filters.doctor)
            rows.add(s.doctor(), *filters.doctor);
        return rows.pairs();
    }
    if (const auto* r = std::get_if<OverviewReport>(&result)) {
        rmd::Rows rows(r->currency);
        rows.add(s.patientsSeen(), r->seen);
        rows.add(s.newPatients(), r->newPatients);
        rows.add(s.followUpsDone(), r->followUpsDone);
        rows.money(s.revenue(), r->revenue);
        rows.money(s.expenses(), r->expenses);
        // Net profit is not taken from the record but subtracted here, so it always agrees with
        // the two rows above it. It is negative when expenses exceed revenue.
        rows.money(s.netProfit(), r->revenue - r->expenses);
        return rows.pairs();
    }
    if (const auto* r = std::get_if<AttendanceReport>(&result)) {
        const AttendanceFigures& f = r->figures;
        // No row of this report is an amount, so no currency is passed.
        rmd::Rows rows({});
        rows.add(s.noShowsCount(), f.noShows);
        rows.add(s.noShowRate(), _noShowRateText(f.noShows, r->seen));
        rows.add(s.cancelledBookings(), f.cancelled);
        // The cast cuts the fraction and does not round: an average of 12.7 prints as 12 minutes.
        rows.add(s.avgWaitTime(), s.minuteCount(int(f.avgWait)));
        rows.add(s.avgConsultTime(), s.minuteCount(int(f.avgConsult)));
        // The busiest day and hour are left out when the record has none, so no label stands
        // without a value.
        if (!f.busiestDay.isEmpty())
            rows.add(s.busiestDay(), f.busiestDay);
        if (!f.busiestHour.isEmpty())
            rows.add(s.busiestHour(), f.busiestHour);
        return rows.pairs();
    }
    if (const auto* r = std::get_if<MoneyReport>(&result)) {
        rmd::Rows rows(r->currency);
        rows.money(s.revenue(), r->revenue);
        rows.money(s.expenses(), r->expenses);
        rows.money(s.netProfit(), r->revenue - r->expenses);
        rows.money(s.revenuePerPatient(), r->revenuePerVisit);
        rows.add(s.freeRevisits(), r->freeRevisits);
        rows.add(s.sales(), r->salesCount);
        rows.money(s.salesCollected(), r->salesCollected);
        rows.money(s.outstanding(), r->salesOutstanding);
        // Captures rows by reference for its currency. That holds because joined calls it at once
        // and keeps nothing, while rows lives to the end of the block.
        const auto moneyPair = [&](const std::pair<QString, double>& p) {
            return p.first + QStringLiteral(": ") + rows.moneyText(p.second);
        };
        if (!r->incomeBySource.isEmpty())
            rows.add(s.incomeBySource(), rmd::joined(r->incomeBySource, moneyPair));
        if (!r->topExpenses.isEmpty())
            rows.add(s.expenseByCategory(), rmd::joined(r->topExpenses, moneyPair));
        return rows.pairs();
    }
    if (const auto* r = std::get_if<CollectionsReport>(&result)) {
        rmd::Rows rows(r->currency);
        // The record decides whether the today and month totals appear; they sit on either side of
        // the period's own total.
        if (r->showToday)
            rows.money(s.collectedToday(), r->todayTotals.total);
        rows.money(s.collectedInPeriod(), r->totals.total);
        if (r->showMonth)
            rows.money(s.collectedThisMonth(), r->monthTotals.total);
        // These rows break down the period's total, not today's or the month's.
        rows.money(s.visitFees(), r->totals.visits);
        rows.money(s.procedures(), r->totals.procedures);
        rows.money(s.invoices(), r->totals.invoices);
        rows.add(s.payingPatients(), r->totals.patients);
        rows.add(s.payments(), r->totals.payments);
        if (r->totals.freeVisits > 0)
            rows.add(s.freeRevisits(), r->totals.freeVisits);
        // The position goes into the label, in the order of the record's list, so two patients of
        // one name can still be told apart.
        int position = 0;
        for (const models::PatientCollections& row : r->patients)
            rows.add(QString::number(++position) + QStringLiteral(". ") + row.name,
                     _patientPrintLine(s, row, r->currency));
        return rows.pairs();
    }
    if (const auto* r = std::get_if<ClinicalReport>(&result)) {
        rmd::Rows rows({});
        rows.add(s.labOrdered(), r->labOrdered);
        rows.add(s.labCompleted(), r->labCompleted);
        rows.add(s.labPending(), r->labPending);
        rows.add(s.labAbnormal(), r->labAbnormal);
        // At most five diagnoses are printed; mid returns a shorter list whole.
        if (!r->topDiagnoses.isEmpty())
            rows.add(s.topDiagnoses(), rmd::joined(r->topDiagnoses.mid(0, 5), [](const auto& p) {
                         return p.first + QStringLiteral(" (") + rmd::number(p.second) + QLatin1Char(')');
                     }));
        return rows.pairs();
    }
    if (const auto* r = std::get_if<PatientsReport>(&result)) {
        const Demographics& d = r->demographics;
        rmd::Rows rows({});
        rows.add(s.genderSplit(), rmd::number(d.male) + QStringLiteral(" / ") + rmd::number(d.female));
        rows.add(s.returningPatients(), d.returning);
        // The order of groups comes from ageGroupBounds and not from the map of counts. A group
        // missing from the map reads as 0 and is skipped like an empty one.
        QStringList groups;
        for (const auto& group : ageGroupBounds()) {
            const int count = d.ages.value(group.first);
            if (count > 0)
                groups << group.first + QStringLiteral(": ") + rmd::number(count);
        }
        if (!groups.isEmpty())
            rows.add(s.ageGroups(), groups.join(rmd::kJoin));
        if (!d.frequent.isEmpty())
            rows.add(s.frequentPatients(), rmd::joined(d.frequent, [](const auto& p) {
                         return p.first + QStringLiteral(" (") + rmd::number(p.second) + QLatin1Char(')');
                     }));
        return rows.pairs();
    }
    if (const auto* r = std::get_if<DoctorsReport>(&result)) {
        rmd::Rows rows(r->currency);
        for (const DoctorStatsRow& row : r->rows) {
            QString value = rmd::number(row.seen) + QLatin1Char(' ') + s.patientsSeen();
            // The check keeps the division away from zero. With 30 of 120 patients the share is 30
            // * 100.0 / 120, printed as 25%. Each share is rounded by itself, so they need not add
            // up to 100: three doctors with one patient each print 33% three times.
            if (r->seen >= 1)
                value += QStringLiteral(" (") + rmd::number(std::llround(row.seen * 100.0 / r->seen))
                         + QStringLiteral("%)");
            value += rmd::kJoin + rows.moneyText(row.revenue);
            // An average below one minute is left out of the value.
            if (row.avgConsult >= 1)
                value += rmd::kJoin + s.minuteCount(row.avgConsult);
            value += rmd::kJoin + rmd::number(row.noShows) + QLatin1Char(' ') + s.noShowsCount();
            rows.add(row.name, value);
        }
        return rows.pairs();
    }
    if (const auto* r = std::get_if<GrowthReport>(&result)) {
        rmd::Rows rows(r->currency);
        rows.add(s.previousPeriod(),
                 utils::showDay(r->previous.start.date()) + QStringLiteral(" — ") + utils::showDay(r->previous.end.date()));
        // Counts and amounts both pass as doubles; the last argument tells _growthRow which of the
        // two it is formatting.
        const auto growth = [&](const QString& label, double current, double previous, bool money) {
            const auto row = _growthRow(label, current, previous, r->currency, money);
            rows.add(row.first, row.second);
        };
        growth(s.patientsSeen(), r->seen, r->previousSeen, false);
        growth(s.newPatients(), double(r->newPatients), double(r->previousNewPatients), false);
        growth(s.revenue(), r->revenue, r->previousRevenue, true);
        growth(s.expenses(), r->expenses, r->previousExpenses, true);
        // Each period's net is taken from its own revenue and expenses before the two are
        // compared.
        growth(s.netProfit(), r->revenue - r->expenses, r->previousRevenue - r->previousExpenses, true);
        return rows.pairs();
    }
    if (const auto* r = std::get_if<TreatmentsReport>(&result)) {
        rmd::Rows rows(r->currency);
        rows.add(s.treatmentsCompleted(), r->completed);
        rows.money(s.completedValue(), r->completedValue);
        // The amount and the number of payments share one value, so the amount is isolated.
        rows.add(s.collectedByDoctor(), rows.moneyText(r->collected) + QStringLiteral(" · ") + rmd::number(r->payments)
                                            + QLatin1Char(' ') + s.payments());
        rows.add(s.currentUnpaid(), r->unpaid);
        rows.money(s.currentOutstandingBalance(), r->outstandingBalance);
        const QString comma = QStringLiteral(", ");
        // Each label repeats the section's name before the doctor's, as the rows form one flat
        // list without headings. The collectors and procedures below do the same.
        for (const DoctorCollectionRow& row : r->doctors)
            rows.add(s.doctorPerformance() + QStringLiteral(" — ") + row.name,
                     rmd::number(row.worked) + QLatin1Char(' ') + s.proceduresDone() + comma
                         + rows.moneyText(row.collected) + QLatin1Char(' ') + s.collectedByDoctor() + comma
                         + rmd::number(row.unpaid) + QLatin1Char(' ') + s.currentUnpaid() + comma
                         + rows.moneyText(row.outstanding) + QLatin1Char(' ') + s.currentOutstandingBalance());
        for (const CollectorRow& row : r->collectors)
            rows.add(s.collectedBy() + QStringLiteral(" — ") + row.name,
                     rows.moneyText(row.collected) + comma + rmd::number(row.payments) + QLatin1Char(' ') + s.payments());
        for (const ProcedureRow& row : r->procedures)
            rows.add(s.collectionsByProcedure() + QStringLiteral(" — ") + row.name,
                     s.quantity() + QStringLiteral(": ") + rmd::number(row.count) + comma + s.collectedByDoctor()
                         + QStringLiteral(": ") + rows.moneyText(row.collected));
        return rows.pairs();
    }
    if (const auto* r = std::get_if<ReferralsReport>(&result)) {
        rmd::Rows rows({});
        rows.add(s.newPatients(), r->newPatients);
        rows.add(s.reportTypeReferrals(), r->total);
        if (!r->sources.isEmpty())
            rows.add(s.referralsHint(), rmd::joined(r->sources, [](const auto& p) {
                         return p.first + QStringLiteral(" (") + rmd::number(p.second) + QLatin1Char(')');
                     }));
        return rows.pairs();
    }
    // No block matched the record, so there are no rows.
    return {};
}

} // namespace services::reports
