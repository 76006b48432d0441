/*
 * Seeds a clinic database once, runs ReportLoader over it and checks the loaded figures against
 * recounts of the same records kept in memory. The data path is seed, database, ReportSources,
 * loader, report. Some tests replace single members of ReportSources to shorten pages, make a read
 * fail or deliver a very large year. The loads are coroutines, so run drives each one to its end
 * before the results are compared. The tests share the seeded records and a clock set to the
 * evening of the last seeded day, and each builds its own loader.
 */
#include "day_fixture.h"
#include "l10n/app_strings.h"
#include "report_seed.h"
#include "services/off_thread.h"
#include "services/reports/report_loader.h"
#include "support/test_registry.h"
#include "support/window_turns.h"

#include <QTest>
#include <limits>
#include <stdexcept>

using namespace services::reports;
namespace df = day_fixture;

namespace {

// The seeded span is 2 to 11 March 2026, ten days counting both ends. The last day is therefore
// written as kFirst.addDays(kDays - 1) throughout.
const QDate kFirst(2026, 3, 2);
constexpr int kDays = 10;

// Both ends are the start of their day, and the last day still belongs to the range: the recounts
// below include records whose date equals last. A one-day range passes the same day twice.
services::DateRange period(QDate first, QDate last)
{
    return {first.startOfDay(), last.startOfDay()};
}

// A function-local static, so the reference handed to each loader stays valid however long the
// loader or its tasks live within a test.
const l10n::AppStrings& english()
{
    static const l10n::AppStringsEn strings;
    return strings;
}

// Drives the task until it finishes and returns its value. The task is moved because QCoro tasks
// cannot be copied. An exception thrown inside the load has to come out of this call, which is
// what failingSourceFailsTheLoad relies on.
template <class T>
T run(QCoro::Task<T> task)
{
    return testing_support::waitFor(std::move(task));
}

// A large clinic's year, as a read hands it over: entries of many days and doctors, most of them seen.
QList<models::QueueEntry> manyEntries(int count)
{
    QList<models::QueueEntry> entries;
    entries.reserve(count);
    // Everything is derived from i, so expected counts can be worked out without walking the list.
    // Days repeat every 10 entries, doctors every 3, patients every 40, and each index divisible
    // by 7, starting with 0, is a no-show.
    for (int i = 0; i < count; ++i) {
        models::QueueEntry e;
        e.id = QStringLiteral("e%1").arg(i);
        e.date = kFirst.addDays(i % kDays).toString(Qt::ISODate);
        e.status = i % 7 == 0 ? models::QueueStatus::noShow : models::QueueStatus::completed;
        // At most 35999 seconds are added, which is 09:59:59 after the start of the day, so
        // addedAt stays on the same date as e.date.
        e.addedAt = kFirst.addDays(i % kDays).startOfDay().addSecs(i % 36000);
        e.patientId = QStringLiteral("p%1").arg(i % 40);
        e.patientName = QStringLiteral("Patient number %1").arg(i);
        // Pads the index to seven digits, so 42 gives 07500000042 and all numbers have the same
        // length up to index 9999999.
        e.phone = QStringLiteral("0750%1").arg(i, 7, 10, QLatin1Char('0'));
        e.doctorId = QStringLiteral("d%1").arg(i % 3);
        e.doctorName = QStringLiteral("Doctor %1").arg(i % 3);
        entries.append(e);
    }
    return entries;
}

// Uses the same cycles for day, patient and doctor as manyEntries, so the payment at index i
// matches the entry at index i in patient, doctor and date. Amounts run from 1000 to 1049.
QList<models::Payment> manyPayments(int count)
{
    QList<models::Payment> payments;
    payments.reserve(count);
    for (int i = 0; i < count; ++i) {
        models::Payment p;
        p.id = QStringLiteral("pay%1").arg(i);
        p.patientId = QStringLiteral("p%1").arg(i % 40);
        p.patientName = QStringLiteral("Patient number %1").arg(i);
        p.amount = 1000 + i % 50;
        p.date = kFirst.addDays(i % kDays).toString(Qt::ISODate);
        p.doctorId = QStringLiteral("d%1").arg(i % 3);
        p.doctorName = QStringLiteral("Doctor %1").arg(i % 3);
        p.createdAt = kFirst.addDays(i % kDays).startOfDay().addSecs(i % 36000);
        payments.append(p);
    }
    return payments;
}

} // namespace

// Every figure of every kind against sums made here from the seeded records themselves.
class ReportLoaderTest : public QObject {
    Q_OBJECT

    report_seed::Seed m_seed;
    // Filled once in initTestCase and from then on just loaded from by the tests. A test that
    // needs other behaviour changes its own ReportSources, so the tests do not depend on each
    // other's order.
    cloud::Database m_db;

    // Without arguments this gives a loader for the whole clinic on the real sources. A doctor id
    // narrows the reports to that doctor. A test that passes its own sources must finish changing
    // them before this call, since the loader is built from them here.
    ReportLoader loader(std::optional<QString> doctorId = std::nullopt, ReportSources* sources = nullptr)
    {
        return ReportLoader(sources ? *sources : ReportSources::of(m_db), english(), doctorId);
    }

private slots:
    // The database has to be fresh before the seed is written, or leftover records would be
    // counted by the reports and not by the recounts. m_seed stays in memory as the reference for
    // all expected figures.
    void initTestCase()
    {
        m_db = df::freshClinic();
        m_seed = report_seed::build({kFirst, kDays, 6, 40, 41});
        report_seed::write(m_db, m_seed);
    }
    // Qt calls this before each test function and each data row. It puts now at 18:00 on 11 March
    // 2026, inside the seeded span, so whatever depends on today gives the same result on any real
    // date.
    void init() { df::setLocalNow(QDateTime(kFirst.addDays(kDays - 1), QTime(18, 0))); }
    void cleanupTestCase() { df::resetProcessState(); }

    // Builds all expected figures first in plain loops over m_seed, then loads five kinds of
    // report for the same range. Seen and revenue are compared in several of them, so two reports
    // that disagree with each other cannot both pass.
    void queueAndMoneyTotals()
    {
        const QDate last = kFirst.addDays(kDays - 1);
        int entries = 0, seen = 0, noShows = 0;
        // Each entry counts towards the list size, whatever its status. An entry that is neither
        // completed nor a no-show adds to entries but to neither of the other two, so the three
        // numbers need not add up.
        for (const models::QueueEntry& e : m_seed.entries) {
            ++entries;
            seen += e.status == models::QueueStatus::completed;
            noShows += e.status == models::QueueStatus::noShow;
        }
        double revenue = 0, salesCollected = 0, earning = 0;
        int freeRevisits = 0;
        for (const models::Payment& p : m_seed.payments) {
            revenue += p.amount;
            if (p.type == models::PaymentTypes::sale)
                salesCollected += p.amount;
            // A free revisit is counted, and its amount stays in revenue but out of earning.
            // Revenue is what the overview, money and growth reports must show, while earning is
            // what the doctors' rows must add up to.
            if (p.type == models::PaymentTypes::revisitFree)
                ++freeRevisits;
            else
                earning += p.amount;
        }
        double expenses = 0;
        for (const models::Expense& x : m_seed.expenses)
            expenses += x.amount;
        double outstanding = 0;
        for (const models::Sale& s : m_seed.sales)
            outstanding += s.remaining();
        int newPatients = 0;
        // Both bounds are inclusive and compare dates, not times, so a patient registered late on
        // the last day still counts.
        for (const models::Patient& p : m_seed.patients)
            newPatients += p.createdAt.date() >= kFirst && p.createdAt.date() <= last;
        int followUps = 0;
        // A follow-up counts as done when its booking is completed; one that is still open or was
        // cancelled adds nothing.
        for (const models::Booking& b : m_seed.bookings)
            followUps += b.isFollowUp && b.status == models::BookingStatus::completed;

        const ReportLoader reports = loader();
        const services::DateRange whole = period(kFirst, last);
        const VisitsReport visits = run(reports.loadVisits(whole));
        QCOMPARE(visits.visits.size(), entries);
        QCOMPARE(visits.seen, seen);
        QCOMPARE(visits.noShows, noShows);
        // Newest first: the two ends of the list are compared. first() and last() need a list that
        // is not empty, which the seeded entries provide.
        QVERIFY(visits.visits.first().date >= visits.visits.last().date);

        const OverviewReport overview = run(reports.loadOverview(whole));
        QCOMPARE(overview.seen, seen);
        // QCOMPARE compares doubles with a relative tolerance, so the report may add the amounts
        // in another order than the loop above.
        QCOMPARE(overview.revenue, revenue);
        QCOMPARE(overview.expenses, expenses);
        QCOMPARE(overview.newPatients, qint64(newPatients));
        QCOMPARE(overview.followUpsDone, followUps);
        int charted = 0;
        // The chart counts completed entries, not all entries: its bars must add up to seen. The
        // days list must have one item for each of the ten days.
        for (int n : overview.dailyCounts)
            charted += n;
        QCOMPARE(charted, seen);
        QCOMPARE(overview.days.size(), kDays);

        const MoneyReport money = run(reports.loadMoney(whole));
        QCOMPARE(money.revenue, revenue);
        QCOMPARE(money.expenses, expenses);
        QCOMPARE(money.salesCollected, salesCollected);
        QCOMPARE(money.salesCount, int(m_seed.sales.size()));
        QCOMPARE(money.salesOutstanding, outstanding);
        QCOMPARE(money.freeRevisits, freeRevisits);
        QCOMPARE(money.incomeRecords.size(), m_seed.payments.size());
        QCOMPARE(money.topExpenses.size(), 2); // "Rent" and the trimmed " Supplies "

        const DoctorsReport doctors = run(reports.loadDoctors(whole));
        double credited = 0;
        // Summing over the rows checks that no payment is lost or credited twice when revenue is
        // split between doctors.
        for (const DoctorStatsRow& row : doctors.rows)
            credited += row.revenue;
        QCOMPARE(doctors.seen, seen);
        QCOMPARE(credited, earning);

        const GrowthReport growth = run(reports.loadGrowth(whole));
        QCOMPARE(growth.seen, seen);
        QCOMPARE(growth.revenue, revenue);
        QCOMPARE(growth.previousSeen, 0);
        // The comparison period has the same length and ends the day before the range starts: for
        // 2 to 11 March it is 20 February to 1 March. The seed starts on 2 March, so nothing was
        // seen then.
        QCOMPARE(growth.previous, period(kFirst.addDays(-kDays), kFirst.addDays(-1)));
    }

    // Checks the two reports that deal with collected money. Collections leave out free revisits,
    // while the treatments report is recounted from the treatments and from the payments of type
    // treatment.
    void collectionsAndTreatmentsTotals()
    {
        const QDate last = kFirst.addDays(kDays - 1);
        double total = 0;
        for (const models::Payment& p : m_seed.payments)
            total += p.type == models::PaymentTypes::revisitFree ? 0 : p.amount;
        const ReportLoader reports = loader();
        // The whole month to date: read once and not shown twice.
        const CollectionsReport month = run(reports.loadCollections(period(QDate(2026, 3, 1), last)));
        // The range starts a day before the seed, on 1 March, because it has to begin with the
        // month. The totals still equal the whole seed.
        QCOMPARE(month.totals.total, total);
        QCOMPARE(month.totals.payments, int(m_seed.payments.size()));
        // The clock stands on the last day of the range, so today is a separate figure worth
        // showing, while the month would repeat the range itself.
        QVERIFY(month.showToday);
        QVERIFY(!month.showMonth);

        double completedValue = 0, collected = 0, owed = 0;
        int unpaid = 0;
        for (const models::Treatment& t : m_seed.treatments) {
            completedValue += t.price - t.discount;
            // With price 100, discount 10 and 60 paid, the value is 90 and 30 is owed. A treatment
            // paid in full or beyond is skipped, so an overpayment never lowers what others owe.
            if (t.price - t.discount - t.paidAmount > 0) {
                owed += t.price - t.discount - t.paidAmount;
                ++unpaid;
            }
        }
        for (const models::Payment& p : m_seed.payments)
            collected += p.type == models::PaymentTypes::treatment ? p.amount : 0;
        const TreatmentsReport treatments = run(reports.loadTreatments(period(kFirst, last)));
        QCOMPARE(treatments.completed, int(m_seed.treatments.size()));
        QCOMPARE(treatments.completedValue, completedValue);
        QCOMPARE(treatments.collected, collected);
        QCOMPARE(treatments.unpaid, unpaid);
        QCOMPARE(treatments.outstandingBalance, owed);
        double byProcedure = 0;
        // The procedure rows must add up to all treatment payments, which also proves that
        // payments for treatments without a code end up in a row.
        for (const ProcedureRow& row : treatments.procedures)
            byProcedure += row.collected;
        QCOMPARE(byProcedure, collected);
        QCOMPARE(treatments.procedures.size(), 2); // with and without a code
    }

    // Each day alone, so that the first (00:00:00) and last (23:59:59) second of a day land in that day only.
    void patientRecordsPerDay()
    {
        // Pages of seven, so that the clinical report reads several pages.
        ReportSources sources = ReportSources::of(m_db);
        // Copies the real function before the member is replaced. Calling sources.visitsPage from
        // inside the lambda instead would call the lambda itself without end.
        const auto pages = sources.visitsPage;
        // Ignores the page size the loader asks for and passes 7, while the cursor and the field
        // list go through unchanged, so the loader must follow the cursor to find all visits of a
        // day.
        sources.visitsPage = [pages](QDate from, QDate to, int, std::optional<cloud::DocumentSnapshot> after,
                                     QStringList fields) { return pages(from, to, 7, after, fields); };
        const ReportLoader reports = loader(std::nullopt, &sources);
        int allOrdered = 0;
        for (int d = 0; d < 3; ++d) {
            const QDate day = kFirst.addDays(d);
            int ordered = 0, completed = 0, abnormal = 0, flu = 0;
            for (const models::LabTest& t : m_seed.labTests) {
                if (t.orderedAt.date() != day)
                    continue;
                ++ordered;
                completed += t.status == models::LabTestStatus::completed;
                abnormal += t.isAbnormal;
            }
            // The date is checked first, so diagnosis is read for visits of that day alone, and
            // those must have one. Trimming and lower case make spellings such as " Flu " and
            // "flu" count together.
            for (const models::Visit& v : m_seed.visits)
                flu += v.date.date() == day && v.diagnosis->trimmed().toLower() == QStringLiteral("flu");
            const ClinicalReport clinical = run(reports.loadClinical(period(day, day)));
            QCOMPARE(clinical.labOrdered, ordered);
            QCOMPARE(clinical.labCompleted, completed);
            QCOMPARE(clinical.labAbnormal, abnormal);
            int shownFlu = 0;
            // The label is lowered but not trimmed here, so a label the report left with spaces
            // around it would be missed and the count would fall short.
            for (const auto& pair : clinical.topDiagnoses)
                shownFlu += pair.first.toLower() == QStringLiteral("flu") ? pair.second : 0;
            QCOMPARE(shownFlu, flu);
            allOrdered += ordered;
        }
        // Without any lab order in the three days, the comparisons above would pass as zero
        // against zero.
        QVERIFY(allOrdered > 0);

        const services::DateRange whole = period(kFirst, kFirst.addDays(kDays - 1));
        // A set, because demographics count people and not visits: a patient completed three times
        // in the range appears once. Completed entries must carry a patient id, since it is
        // dereferenced here.
        QSet<QString> seenIds;
        for (const models::QueueEntry& e : m_seed.entries) {
            if (e.status == models::QueueStatus::completed)
                seenIds.insert(*e.patientId);
        }
        int male = 0, female = 0;
        for (const models::Patient& p : m_seed.patients) {
            if (!seenIds.contains(p.id))
                continue;
            // Goes by the first letter after lowering, so "Male" and "m" both count. A missing
            // gender becomes an empty string and adds to neither side.
            male += p.gender.value_or(QString()).toLower().startsWith(QLatin1Char('m'));
            female += p.gender.value_or(QString()).toLower().startsWith(QLatin1Char('f'));
        }
        const PatientsReport patients = run(reports.loadPatients(whole));
        QCOMPARE(patients.demographics.male, male);
        QCOMPARE(patients.demographics.female, female);
        int aged = 0;
        for (int n : patients.demographics.ages)
            aged += n;
        QVERIFY(aged <= male + female + int(seenIds.size()));

        int registered = 0, referred = 0;
        for (const models::Patient& p : m_seed.patients) {
            if (p.createdAt.date() >= whole.start.date() && p.createdAt.date() <= whole.end.date()) {
                ++registered;
                // Adds the number of referral items and not one per patient: a patient with two
                // items adds 1 to registered and 2 to referred.
                referred += int(p.referral.size());
            }
        }
        const ReferralsReport referrals = run(reports.loadReferrals(whole));
        QCOMPARE(referrals.newPatients, registered);
        QCOMPARE(referrals.total, referred);
    }

    // The money report's income list under every choice of its two filters: the choices offered and what
    // each pair shows (how many, and the first ones in the report's order) equal a recount of the payments.
    void incomeListUnderEachChoice()
    {
        // The temporary loader lives until the end of this statement, and run finishes the task
        // within it. Keeping the task and running it in a later statement would let it outlive its
        // loader.
        const MoneyReport money = run(loader().loadMoney(period(kFirst, kFirst.addDays(kDays - 1))));
        QStringList doctors;
        for (const models::Payment& p : m_seed.payments) {
            // Names are trimmed and blank ones left out, so "Dr X" and "Dr X " give one choice and
            // a payment without a doctor gives none.
            const QString name = p.doctorName.value_or(QString()).trimmed();
            if (!name.isEmpty() && !doctors.contains(name))
                doctors << name;
        }
        // The options are expected in plain QString order, which is case sensitive, and the
        // comparison below checks order as well as content.
        std::sort(doctors.begin(), doctors.end());
        QVERIFY(doctors.size() >= 2);
        QCOMPARE(money.doctorOptions, doctors);
        QCOMPARE(money.sourceOptions,
            (QStringList { models::PaymentTypes::visit, models::PaymentTypes::treatment, models::PaymentTypes::sale,
                models::PaymentTypes::revisitFree }));
        // An empty optional stands for no filter. With the four sources there are five source
        // choices, so two doctors give 3 times 5, or 15 pairs.
        QList<std::optional<QString>> doctorChoices { std::nullopt };
        for (const QString& d : doctors)
            doctorChoices << d;
        QList<std::optional<QString>> sourceChoices { std::nullopt };
        for (const QString& key : money.sourceOptions)
            sourceChoices << key;
        for (const std::optional<QString>& doctor : doctorChoices) {
            for (const std::optional<QString>& source : sourceChoices) {
                QStringList expected;
                // Walks the report's own records rather than the seed, because the order of the
                // first shown ones is compared too. That no record is missing from this list is
                // checked by size in queueAndMoneyTotals.
                for (const models::Payment& p : money.incomeRecords) {
                    if ((!doctor || p.doctorName.value_or(QString()).trimmed() == *doctor)
                        && (!source || paymentSourceKey(p) == *source))
                        expected << p.id;
                }
                // count covers all matches, while first is cut at shownIncomeRecords. mid returns
                // the whole list when it is shorter than that, so pairs with few or no matches
                // need no special case.
                const MoneyReport::ShownIncome shown = money.shown(doctor, source);
                const QString choice = doctor.value_or("any") + QLatin1Char('/') + source.value_or("any");
                QVERIFY2(shown.count == expected.size(), qPrintable(choice));
                QStringList first;
                for (const models::Payment& p : shown.first)
                    first << p.id;
                QVERIFY2(first == expected.mid(0, MoneyReport::shownIncomeRecords), qPrintable(choice));
            }
        }
    }

    // Loads three kinds of report for one doctor and checks that the records and sums of the
    // others stay out.
    void doctorScope()
    {
        const services::DateRange whole = period(kFirst, kFirst.addDays(kDays - 1));
        int entries = 0;
        double fees = 0;
        for (const models::QueueEntry& e : m_seed.entries)
            entries += e.doctorId == QStringLiteral("doc-a");
        // A doctor earns from payments carrying their id and from allocations to them on any
        // payment. A payment of another doctor that allocates 30 to doc-a adds 30 here, whatever
        // its own amount.
        for (const models::Payment& p : m_seed.payments) {
            if (p.doctorId == QStringLiteral("doc-a"))
                fees += p.type == models::PaymentTypes::revisitFree ? 0 : p.amount;
            for (const models::PaymentAllocation& a : p.allocations)
                fees += a.doctorId == QStringLiteral("doc-a") ? a.amount : 0;
        }
        const ReportLoader scoped = loader(QStringLiteral("doc-a"));
        QCOMPARE(run(scoped.loadVisits(whole)).visits.size(), entries);
        const CollectionsReport collections = run(scoped.loadCollections(whole));
        QCOMPARE(collections.totals.total, fees);
        // The strict comparison shows that the scope really narrows the sum; it needs payments in
        // the seed that are not credited to doc-a.
        QVERIFY(fees < run(loader().loadCollections(whole)).totals.total);
        for (const DoctorCollectionRow& row : run(scoped.loadTreatments(whole)).doctors)
            QCOMPARE(row.id, QStringLiteral("doc-a"));
    }

    void failingSourceFailsTheLoad_data()
    {
        // The first column names the member of ReportSources to break and must match a string in
        // the test's chain of branches. The report kind travels as an int and is cast back there.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind");
        QTest::newRow("entries/visits") << "entries" << int(ReportType::visits);
        QTest::newRow("pricing/visits") << "pricing" << int(ReportType::visits);
        QTest::newRow("payments/overview") << "payments" << int(ReportType::overview);
        QTest::newRow("count/overview") << "newPatientCount" << int(ReportType::overview);
        QTest::newRow("bookings/attendance") << "bookings" << int(ReportType::attendance);
        QTest::newRow("expenses/money") << "expenses" << int(ReportType::money);
        QTest::newRow("sales/money") << "sales" << int(ReportType::money);
        QTest::newRow("payments/collections") << "payments" << int(ReportType::collections);
        QTest::newRow("lab tests/clinical") << "labTests" << int(ReportType::clinical);
        QTest::newRow("visits/clinical") << "visitsPage" << int(ReportType::clinical);
        QTest::newRow("patients/patients") << "patientsByIds" << int(ReportType::patients);
        QTest::newRow("registered/referrals") << "registeredBetween" << int(ReportType::referrals);
        QTest::newRow("previous payments/growth") << "payments" << int(ReportType::growth);
        QTest::newRow("procedures/treatments") << "completedTreatments" << int(ReportType::treatments);
        QTest::newRow("outstanding/treatments") << "outstandingTreatments" << int(ReportType::treatments);
        QTest::newRow("lookups/treatments") << "treatmentsForPayments" << int(ReportType::treatments);
    }
    void failingSourceFailsTheLoad()
    {
        QFETCH(QString, source);
        QFETCH(int, kind);
        ReportSources sources = ReportSources::of(m_db);
        // Captured by value in each replacement, so every lambda owns its copy of the error.
        const cloud::CloudError down(QStringLiteral("unavailable"), QStringLiteral("down"));
        // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
        // error is then stored in the task and appears when the loader awaits it, as with a real
        // failed read. A source name that matches no branch leaves all sources working, and the
        // row fails because nothing is thrown.
        if (source == QLatin1String("entries"))
            sources.entries = [down](QString, QString, QStringList) -> QCoro::Task<QList<models::QueueEntry>> { throw down; co_return {}; };
        else if (source == QLatin1String("pricing"))
            sources.pricing = [down]() -> QCoro::Task<models::PricingSettings> { throw down; co_return {}; };
        else if (source == QLatin1String("payments"))
            sources.payments = [down](QString, QString) -> QCoro::Task<QList<models::Payment>> { throw down; co_return {}; };
        else if (source == QLatin1String("newPatientCount"))
            sources.newPatientCount = [down](QDate, QDate) -> QCoro::Task<qint64> { throw down; co_return 0; };
        else if (source == QLatin1String("bookings"))
            sources.bookings = [down](QString, QString) -> QCoro::Task<QList<models::Booking>> { throw down; co_return {}; };
        else if (source == QLatin1String("expenses"))
            sources.expenses = [down](QString, QString) -> QCoro::Task<QList<models::Expense>> { throw down; co_return {}; };
        else if (source == QLatin1String("sales"))
            sources.sales = [down](QString, QString) -> QCoro::Task<QList<models::Sale>> { throw down; co_return {}; };
        else if (source == QLatin1String("labTests"))
            sources.labTests = [down](QDateTime, QDateTime) -> QCoro::Task<QList<models::LabTest>> { throw down; co_return {}; };
        else if (source == QLatin1String("visitsPage"))
            sources.visitsPage = [down](QDate, QDate, int, std::optional<cloud::DocumentSnapshot>, QStringList)
                -> QCoro::Task<services::VisitService::VisitPage> { throw down; co_return {}; };
        else if (source == QLatin1String("patientsByIds"))
            sources.patientsByIds = [down](QStringList, QStringList) -> QCoro::Task<QList<models::Patient>> { throw down; co_return {}; };
        else if (source == QLatin1String("registeredBetween"))
            sources.registeredBetween = [down](QDate, QDate) -> QCoro::Task<QList<models::Patient>> { throw down; co_return {}; };
        else if (source == QLatin1String("completedTreatments"))
            sources.completedTreatments = [down](QDateTime, QDateTime) -> QCoro::Task<QList<models::Treatment>> { throw down; co_return {}; };
        else if (source == QLatin1String("outstandingTreatments"))
            sources.outstandingTreatments = [down]() -> QCoro::Task<QList<models::Treatment>> { throw down; co_return {}; };
        else if (source == QLatin1String("treatmentsForPayments"))
            sources.treatmentsForPayments = [down](QList<models::Payment>, QList<models::Treatment>)
                -> QCoro::Task<QHash<TreatmentKey, models::Treatment>> { throw down; co_return {}; };
        const ReportLoader reports = loader(std::nullopt, &sources);
        const services::DateRange whole = period(kFirst, kFirst.addDays(kDays - 1));
        // The error must leave the load as a CloudError. A loader that swallowed it and returned a
        // report with empty figures would fail here.
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, run(reports.load(ReportType(kind), whole)));
    }

    // A large year is added up, ordered and let go while the window's thread goes on: no turn of its event
    // loop takes twice the processor time that letting go of the year's entries once takes (doing the work
    // there held the window ten to twenty times as long).
    void aLargeReportLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("scoped");
        for (ReportType kind : { ReportType::visits, ReportType::overview, ReportType::attendance, ReportType::money,
                 ReportType::collections, ReportType::patients, ReportType::doctors, ReportType::growth })
            QTest::newRow(qPrintable(reportTypeName(kind))) << int(kind) << false;
        // The scoped rows add the step of picking one doctor's records out of the full year.
        QTest::newRow("visits of one doctor") << int(ReportType::visits) << true;
        QTest::newRow("collections of one doctor") << int(ReportType::collections) << true;
    }
    void aLargeReportLeavesTheWindowAnswering()
    {
        QFETCH(int, kind);
        QFETCH(bool, scoped);
        // Divisible by 3, so each doctor has exactly 20000 records. Being constexpr, it can be
        // used in the lambdas below without a capture, which leaves those coroutines no closure
        // state to depend on.
        constexpr int records = 60000;
        ReportSources sources = ReportSources::of(m_db);
        // Made on a worker, as a read decodes them.
        sources.entries = [](QString, QString, QStringList) -> QCoro::Task<QList<models::QueueEntry>> {
            // The asked range and fields are ignored: any read returns the full 60000 entries,
            // whose dates all lie in the ten days loaded below.
            auto make = [] { return manyEntries(records); };
            co_return co_await services::offThread(std::move(make));
        };
        sources.payments = [](QString, QString) -> QCoro::Task<QList<models::Payment>> {
            auto make = [] { return manyPayments(records); };
            co_return co_await services::offThread(std::move(make));
        };
        qint64 lettingGo = 0;
        {
            QList<models::QueueEntry> entries = manyEntries(records);
            // Holds the start time first and the difference afterwards, so building the list is
            // not counted. This list is the sole owner of its entries; with a second copy alive,
            // the assignment would just drop a reference and measure almost nothing.
            lettingGo = testing_support::threadCpuMicros();
            entries = {};
            lettingGo = testing_support::threadCpuMicros() - lettingGo;
        }
        const std::optional<QString> doctor = scoped ? std::optional<QString>(QStringLiteral("d1")) : std::nullopt;
        const ReportLoader reports = loader(doctor, &sources);
        const services::DateRange whole = period(kFirst, kFirst.addDays(kDays - 1));

        // On a shared virtual machine a turn now and then counts some 100 ms that are not this thread's work:
        // the year is loaded twice and the quieter load counts (work done on the window's thread shows in both).
        qint64 longestTurn = std::numeric_limits<qint64>::max();
        // Starts at the largest value so that the first attempt always replaces it; after that the
        // smaller wins, so turns of 130000 and 20000 us give 20000.
        ReportResult result;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A new meter for each attempt. The assignment to result replaces the previous
            // attempt's report before stop is called, so that release falls within the measured
            // span.
            testing_support::LongestTurn turns;
            result = run(reports.load(ReportType(kind), whole));
            longestTurn = std::min(longestTurn, turns.stop());
        }

        // get_if gives null for the other kinds, so this check applies to the visits rows alone.
        // Doctor d1 has the indexes 1, 4 and so on up to 59998, which is 20000 entries, and the
        // generator uses no status besides completed and no-show.
        if (const auto* visits = std::get_if<VisitsReport>(&result)) {
            const int expected = scoped ? records / 3 : records;
            QCOMPARE(visits->visits.size(), expected);
            QCOMPARE(visits->seen + visits->noShows, expected);
        }
        // The division rounds up because index 0 is a no-show too: 60006 / 7 gives 8572 no-shows
        // and leaves 51428 seen.
        if (const auto* overview = std::get_if<OverviewReport>(&result))
            QCOMPARE(overview->seen, records - (records + 6) / 7);
        // The limit is measured in the same run on the same thread, so it grows and shrinks with
        // the speed of the machine instead of being a fixed time.
        QVERIFY2(longestTurn < 2 * lettingGo,
            qPrintable(QStringLiteral("a turn of %1 us against %2 us of letting go").arg(longestTurn).arg(lettingGo)));
    }

    // Staff names are a courtesy: the treatments report still loads without them.
    void staffNamesNeverFail()
    {
        ReportSources sources = ReportSources::of(m_db);
        // Fails the user list in the same way as the broken sources above, but here the load has
        // to finish and its figures must stay complete.
        sources.allUsers = []() -> QCoro::Task<QList<models::AppUser>> {
            throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("down"));
            co_return {};
        };
        const ReportLoader reports = loader(std::nullopt, &sources);
        const TreatmentsReport report = run(reports.loadTreatments(period(kFirst, kFirst.addDays(kDays - 1))));
        QCOMPARE(report.completed, int(m_seed.treatments.size()));
        // Each row must still carry a readable doctor name and not an id or a blank, so the names
        // have to be found without the user list.
        for (const DoctorCollectionRow& row : report.doctors)
            QVERIFY(row.name == QStringLiteral("Dr Amal") || row.name == QStringLiteral("Dr Basim"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code is included below,
// after the class it needs to see.
ORVANE_TEST(ReportLoaderTest)
#include "report_loader_test.moc"
