/*
 * Checks the label and value rows that reportMetrics builds from report structs filled in by hand,
 * so no database or clock is involved. Each test but the one on payment labels sets a few fields,
 * calls reportMetrics with a language's strings and looks at the rows by position or by label. The
 * small helpers above the class reduce a row list to its labels or to one value. Expected texts
 * are mostly put together from the same string tables, so a reworded translation does not break
 * them, while order, number format and separators are spelled out.
 */
#include "l10n/app_strings.h"
#include "services/reports/report_metrics.h"
#include "support/test_registry.h"
#include "utils/text_direction.h"

#include <QTest>

using namespace services::reports;

namespace {

// Built on first use and shared by the tests, so the returned reference stays valid for the whole
// run.
const l10n::AppStringsEn& en()
{
    static const l10n::AppStringsEn strings;
    return strings;
}

// Keeps order and duplicates, so comparing the result checks which rows exist and also their
// sequence.
QStringList labels(const services::PdfPairs& pairs)
{
    QStringList out;
    for (const auto& p : pairs)
        out << p.first;
    return out;
}

// Returns the first row with that label; rows with equal labels have to be read by index instead.
// A missing row gives a marker text rather than an empty string, so it can't be confused with a
// row whose value is empty.
QString valueOf(const services::PdfPairs& pairs, const QString& label)
{
    for (const auto& p : pairs) {
        if (p.first == label)
            return p.second;
    }
    return QStringLiteral("<absent>");
}

// Sets just the two fields that the visits filter is tested on; the rest keep their defaults.
models::QueueEntry visit(const QString& status, const QString& doctor)
{
    models::QueueEntry e;
    e.status = status;
    e.doctorName = doctor;
    return e;
}

} // namespace

class ReportMetricsTest : public QObject {
    Q_OBJECT

private slots:
    void visitsCountWhatTheTableShows()
    {
        VisitsReport r;
        r.visits = {visit(models::QueueStatus::completed, QStringLiteral("Dr A")),
                    visit(models::QueueStatus::noShow, QStringLiteral("Dr A")),
                    visit(models::QueueStatus::completed, QStringLiteral(" Dr B "))};
        const services::PdfPairs all = reportMetrics(en(), r);
        // The whole list is compared, so this also proves that no status or doctor row appears
        // when no filter is given.
        QCOMPARE(labels(all), (QStringList{en().reportTypeVisits(), en().patientsSeen(), en().noShowsCount()}));
        QCOMPARE(all.first().second, QStringLiteral("3"));

        // The filter says "Dr B" while the entry holds " Dr B ", so the match has to ignore outer
        // spaces. Of the three visits one is left, and the single no-show, being Dr A's, drops out
        // of its count.
        const services::PdfPairs filtered
            = reportMetrics(en(), r, {models::QueueStatus::completed, QStringLiteral("Dr B")});
        QCOMPARE(valueOf(filtered, en().reportTypeVisits()), QStringLiteral("1"));
        QCOMPARE(valueOf(filtered, en().noShowsCount()), QStringLiteral("0"));
        QCOMPARE(valueOf(filtered, en().status()), en().completedStatus());
        QCOMPARE(valueOf(filtered, en().doctor()), QStringLiteral("Dr B"));
    }

    void optionalRowsAreLeftOut()
    {
        AttendanceReport attendance;
        const services::PdfPairs a = reportMetrics(en(), attendance);
        // With no attendance data the rate row stays, showing a dash, whereas the busiest day and
        // hour rows disappear.
        QCOMPARE(valueOf(a, en().noShowRate()), QStringLiteral("—"));
        QVERIFY(!labels(a).contains(en().busiestDay()));
        QVERIFY(!labels(a).contains(en().busiestHour()));

        // Neither showToday nor showMonth is set here, and there are no free visits, so all three
        // rows must be missing.
        CollectionsReport lastMonth;
        lastMonth.currency = QStringLiteral("IQD");
        lastMonth.totals.total = 25000;
        models::PatientCollections visitsOnly;
        visitsOnly.name = QStringLiteral("Sara");
        visitsOnly.visits = 25000;
        visitsOnly.total = 25000;
        lastMonth.patients = {visitsOnly};
        const services::PdfPairs c = reportMetrics(en(), lastMonth);
        QVERIFY(!labels(c).contains(en().collectedToday()));
        QVERIFY(!labels(c).contains(en().collectedThisMonth()));
        QVERIFY(!labels(c).contains(en().freeRevisits()));
        // Patient rows come after the totals and carry their rank. Sara's money is all from
        // visits, so her value is the bare total with no breakdown.
        QCOMPARE(c.last().first, QStringLiteral("1. Sara"));
        QCOMPARE(utils::withoutDirectionMarks(c.last().second), QStringLiteral("25,000 IQD"));

        CollectionsReport thisWeek = lastMonth;
        thisWeek.showToday = thisWeek.showMonth = true;
        thisWeek.totals.freeVisits = 2;
        models::PatientCollections mixed = visitsOnly;
        mixed.procedures = 10000;
        mixed.freeVisits = 1;
        // 25,000 for visits plus 10,000 for procedures; the free visit adds a count but no money.
        mixed.total = 35000;
        thisWeek.patients = {mixed, visitsOnly};
        const services::PdfPairs w = reportMetrics(en(), thisWeek);
        QCOMPARE(labels(w).mid(0, 3),
                 (QStringList{en().collectedToday(), en().collectedInPeriod(), en().collectedThisMonth()}));
        // This 2 comes from the totals; the "× 1" in the row below comes from the patient's own
        // freeVisits.
        QCOMPARE(valueOf(w, en().freeRevisits()), QStringLiteral("2"));
        // A second source of money brings the breakdown in brackets. The separator is the Arabic
        // comma, U+060C, even with English strings. The rank keeps the two patients called Sara
        // apart, so valueOf finds each one.
        QCOMPARE(utils::withoutDirectionMarks(valueOf(w, QStringLiteral("1. Sara"))),
                 QStringLiteral("35,000 IQD   (") + en().visitLabel() + QStringLiteral(": 25,000 IQD\u060C  ")
                     + models::sourceKeyLabel(en(), models::PaymentTypes::treatment)
                     + QStringLiteral(": 10,000 IQD\u060C  ")
                     + models::sourceKeyLabel(en(), models::PaymentTypes::revisitFree) + QStringLiteral(" × 1)"));
        QCOMPARE(utils::withoutDirectionMarks(valueOf(w, QStringLiteral("2. Sara"))), QStringLiteral("25,000 IQD"));
    }

    // Two doctors who both fall back to one label print as two rows.
    void equalLabelsAreAllKept()
    {
        DoctorsReport r;
        r.currency = QStringLiteral("IQD");
        r.seen = 4;
        DoctorStatsRow a;
        a.name = en().anyDoctor();
        a.seen = 3;
        a.avgConsult = 12;
        DoctorStatsRow b;
        b.name = en().anyDoctor();
        b.revenue = 5000;
        r.rows = {a, b};
        const services::PdfPairs pairs = reportMetrics(en(), r);
        // Exactly one row per doctor and nothing else, read by index because valueOf would return
        // the first one twice.
        QCOMPARE(pairs.size(), 2);
        // 3 of the report's 4 seen patients make 75%. Revenue and no-shows were not set and still
        // print as 0.
        QCOMPARE(utils::withoutDirectionMarks(pairs.at(0).second),
                 QStringLiteral("3 ") + en().patientsSeen() + QStringLiteral(" (75%)\u060C  0 IQD\u060C  12 ")
                     + en().minutes() + QStringLiteral("\u060C  0 ") + en().noShowsCount());
        // The second doctor has no avgConsult, so the minutes part is left out rather than printed
        // as 0.
        QVERIFY(!pairs.at(1).second.contains(en().minutes()));
    }

    // The collections report's number of payments sits beside money figures: in no language may its label
    // read as the revenue.
    void aCountOfPaymentsIsNotRevenue()
    {
        // This local hides the en() helper inside the function.
        const l10n::AppStringsEn en;
        const l10n::AppStringsAr ar;
        const l10n::AppStringsCkb ckb;
        const l10n::AppStringsKu ku;
        for (const l10n::AppStrings* s : std::initializer_list<const l10n::AppStrings*>{&en, &ar, &ckb, &ku}) {
            QVERIFY2(s->payments() != s->revenue() && s->payments() != s->income(), qPrintable(s->payments()));
        }
    }

    // On a right-to-left page an amount among words would print as "IQD 40,000": each keeps its own order,
    // while an amount that is the whole value is printed plain.
    void amountsInsideValuesKeepTheirOrder()
    {
        const l10n::AppStringsAr ar;
        MoneyReport r;
        r.currency = QStringLiteral("IQD");
        r.revenue = 40000;
        r.incomeBySource = {{ar.visitLabel(), 40000}, {ar.procedures(), 2500}};
        const services::PdfPairs pairs = reportMetrics(ar, r);
        QCOMPARE(utils::withoutDirectionMarks(valueOf(pairs, ar.revenue())), QStringLiteral("40,000 IQD"));
        // The direction marks are kept here, as they are what the next checks look for.
        const QString bySource = valueOf(pairs, ar.incomeBySource());
        const QString visits =
            ar.visitLabel() + QStringLiteral(": ") + utils::isolatedLtr(QStringLiteral("40,000 IQD"));
        QVERIFY2(bySource.contains(visits), qPrintable(bySource));
        QVERIFY2(bySource.contains(utils::isolatedLtr(QStringLiteral("2,500 IQD"))), qPrintable(bySource));
    }

    void growthStartsWithThePreviousPeriod()
    {
        GrowthReport r;
        r.currency = QStringLiteral("IQD");
        // A null QTime with a valid date means midnight. The previous period is the only range
        // this report needs for its first row.
        r.previous = {QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 4), QTime())};
        r.seen = 5;
        r.previousSeen = 4;
        const services::PdfPairs pairs = reportMetrics(en(), r);
        QCOMPARE(pairs.size(), 6);
        QCOMPARE(pairs.first().second, QStringLiteral("01/03/2026 — 04/03/2026"));
        // Current count, change, then the previous count in brackets: (5 - 4) / 4 is +25%.
        QCOMPARE(pairs.at(1).second, QStringLiteral("5   +25%   (4)"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST(ReportMetricsTest)
#include "report_metrics_test.moc"
