/*
 * Checks the arithmetic and grouping behind the reports on lists built in memory, without a
 * database: attendance averages, change between periods, ages, demographics, rankings, collection
 * windows, and totals by doctor and procedure. Small builders set the fields a case needs and
 * leave the rest at their defaults. The reference day is passed in as an argument, so results do
 * not depend on when the tests run. Doctor statistics file a record by name first, while treatment
 * collections go by id first, so the same kind of record can land under different keys.
 */
#include "l10n/app_strings.h"
#include "services/reports/doctor_groupings.h"
#include "services/reports/report_figures.h"
#include "support/test_registry.h"
#include "utils/date_helpers.h"
#include "utils/text_direction.h"

#include <QTest>

using namespace services::reports;

namespace {

QDateTime t(int hour, int minute, int day = 2)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// "status added started completed" with times as minutes after 08:00 ("-" for none), on day key `date`.
models::QueueEntry entry(const QString& spec, const QString& date = QStringLiteral("2026-03-02"))
{
    // Words are taken by place: "completed 0 5 -" is added at 08:00, started at 08:05 and never
    // completed. Status and added time are required; the last two may be left off or given as "-".
    const QStringList p = spec.split(QLatin1Char(' '));
    models::QueueEntry e;
    e.status = p.at(0);
    e.date = date;
    // The times always count from 2 March, whatever `date` says, so an entry's day key and its
    // timestamps can name different days. 930 minutes after 08:00 is 23:30.
    const auto at = [](const QString& m) { return t(8, 0).addSecs(60 * m.toLongLong()); };
    e.addedAt = at(p.at(1));
    if (p.size() > 2 && p.at(2) != QLatin1String("-"))
        e.startedAt = at(p.at(2));
    if (p.size() > 3 && p.at(3) != QLatin1String("-"))
        e.completedAt = at(p.at(3));
    return e;
}

// Sets neither patient, day nor creator; tests that group by those fill them in themselves.
models::Payment payment(const QString& type, double amount, std::optional<QString> doctorId = std::nullopt,
                        std::optional<QString> doctorName = std::nullopt)
{
    models::Payment p;
    p.type = type;
    p.amount = amount;
    p.doctorId = doctorId;
    p.doctorName = doctorName;
    return p;
}

models::Treatment procedure(const QString& code, const QString& name, std::optional<QString> doctorId,
                            std::optional<QString> doctorName, double price = 100)
{
    models::Treatment tr;
    // Built from code and name so that a payment can point at a treatment through a predictable
    // id. Two treatments with equal code and name would share it.
    tr.id = code + name;
    tr.patientId = QStringLiteral("p1");
    tr.procedureCode = code;
    tr.procedureName = name;
    tr.price = price;
    tr.status = models::TreatmentStatus::completed;
    tr.doctorId = doctorId;
    tr.doctorName = doctorName;
    return tr;
}

// Label handed to the groupings for money and visits without a doctor; finding it in a result
// shows that the caller's text is used.
const QString kAny = QStringLiteral("Any doctor");

} // namespace

class ReportFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void attendance_data()
    {
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<int>("avgWait");
        QTest::addColumn<int>("avgConsult");
        // Without a start or completion time there is nothing to average, and the result is 0
        // rather than a division by zero.
        QTest::newRow("nobody timed") << QStringList{QStringLiteral("completed 0")} << 0 << 0;
        // The waits are 490 and 10, and just the 10 counts. The consultations last 10 and 20
        // minutes and both count, giving 15: the two averages drop values independently of each
        // other.
        QTest::newRow("490 minutes of waiting is dropped, its consultation kept")
            << QStringList{QStringLiteral("completed 0 490 500"), QStringLiteral("completed 0 10 30")} << 10 << 15;
        // The second entry starts ten minutes before it was added, so its wait of -10 is left out
        // and does not pull down the 479.
        QTest::newRow("479 counts, negative does not")
            << QStringList{QStringLiteral("completed 0 479 480"), QStringLiteral("completed 20 10 -")} << 479 << 1;
        // The waits 5 and 6 average 5.5 and are shown as 6. The consultation average has one
        // value, 8 - 6 = 2.
        QTest::newRow("started, never completed: wait only")
            << QStringList{QStringLiteral("completed 0 5 -"), QStringLiteral("completed 0 6 8")} << 6 << 2;
        QTest::newRow("halves away from zero") << QStringList{QStringLiteral("completed 0 1 -"),
                                                               QStringLiteral("completed 0 2 -")}
                                               << 2 << 0;
    }
    void attendance()
    {
        QFETCH(QStringList, seen);
        QFETCH(int, avgWait);
        QFETCH(int, avgConsult);
        QList<models::QueueEntry> entries;
        for (const QString& spec : seen)
            entries << entry(spec);
        // The first list holds the entries of the period and the second those who were seen; here
        // they are the same. The third, empty here, takes the bookings.
        const AttendanceFigures f = _computeAttendance(entries, entries, {});
        QCOMPARE(f.avgWait, avgWait);
        QCOMPARE(f.avgConsult, avgConsult);
    }

    void busiestDayAndHour()
    {
        // A Sunday first, then a Monday: the tie keeps the Sunday. Added at 23:30: the hour wraps to 00:00.
        models::QueueEntry sunday = entry(QStringLiteral("completed 930"), QStringLiteral("2026-03-08"));
        // Added at 08:00, so the hours tie as well, one entry each, and 23 stays ahead although 8
        // is the smaller number. The weekday comes from `date`, as both were added on 2 March, a
        // Monday.
        models::QueueEntry monday = entry(QStringLiteral("completed 0"), QStringLiteral("2026-03-09"));
        models::QueueEntry noShow = entry(QStringLiteral("no_show 0"));
        models::Booking cancelled;
        cancelled.status = models::BookingStatus::cancelled;
        // The no-show is in the first list but not among the seen. Of the two bookings, one is
        // cancelled and the default one must not be counted.
        const AttendanceFigures f
            = _computeAttendance({sunday, monday, noShow}, {sunday, monday}, {cancelled, models::Booking()});
        QCOMPARE(f.busiestDay, QStringLiteral("Sunday"));
        QCOMPARE(f.busiestHour, QStringLiteral("23:00\u201300:00"));
        QCOMPARE(f.noShows, 1);
        QCOMPARE(f.cancelled, 1);
        const AttendanceFigures none = _computeAttendance({}, {}, {});
        QCOMPARE(none.busiestDay, QString());
        QCOMPARE(none.busiestHour, QString());
        // The rate is taken of both groups together: 3 / (3 + 9) = 25%. With nobody in either
        // group a dash replaces the division by zero.
        QCOMPARE(_noShowRateText(3, 9), QStringLiteral("25%"));
        QCOMPARE(_noShowRateText(0, 0), QStringLiteral("—"));
    }

    void visitsOrder()
    {
        models::QueueEntry early = entry(QStringLiteral("waiting 0"));
        models::QueueEntry late = entry(QStringLiteral("waiting 30"));
        // Has the same added time as `early`, 08:00 on 2 March, so it is the day key that must
        // bring it to the front. Within one day the later added time comes first.
        models::QueueEntry nextDay = entry(QStringLiteral("waiting 0"), QStringLiteral("2026-03-03"));
        const QList<models::QueueEntry> sorted = newestVisitsFirst({early, late, nextDay});
        QCOMPARE(sorted.at(0).date, QStringLiteral("2026-03-03"));
        QCOMPARE(sorted.at(1).addedAt, late.addedAt);
    }

    void change_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("previous");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::newRow("both zero") << 0.0 << 0.0 << "—" << int(ChangeTone::neutral);
        // No percentage can be formed from a previous value of 0, so a rise shows as an arrow;
        // when both are 0 there is no direction either and the tone is neutral.
        QTest::newRow("from zero") << 5.0 << 0.0 << "▲" << int(ChangeTone::up);
        QTest::newRow("up a quarter") << 5.0 << 4.0 << "+25%" << int(ChangeTone::up);
        QTest::newRow("down a quarter") << 3.0 << 4.0 << "-25%" << int(ChangeTone::down);
        // No change is shown without a sign but takes the tone of a rise.
        QTest::newRow("unchanged") << 3.0 << 3.0 << "0%" << int(ChangeTone::up);
        // (999 - 1000) / 1000 is -0.1%, which rounds to 0. Sign and tone still show the fall, so
        // they have to come from the unrounded value.
        QTest::newRow("a fall under half a percent") << 999.0 << 1000.0 << "-0%" << int(ChangeTone::down);
    }
    void change()
    {
        QFETCH(double, current);
        QFETCH(double, previous);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const Change c = _change(current, previous);
        QCOMPARE(c.text, text);
        QCOMPARE(int(c.tone), tone);
    }

    void growthRow()
    {
        // Without the last argument the figures are plain counts and the currency is not shown.
        // With it, as in the second check, they are amounts with thousands separators and the
        // currency.
        QCOMPARE(_growthRow(QStringLiteral("Seen"), 5, 4, QStringLiteral("IQD")).second,
                 QStringLiteral("5   +25%   (4)"));
        // Takes the invisible direction marks out first, so that the comparison is about the text
        // a reader sees.
        QCOMPARE(utils::withoutDirectionMarks(_growthRow(QStringLiteral("Revenue"), 150000, 0, QStringLiteral("IQD"), true).second),
                 QStringLiteral("150,000 IQD   ▲   (0 IQD)"));
    }

    // Ages are taken on 10 March 2026. The upper limit is inclusive: 130 is still an age, 131 is
    // treated as unknown, as are future, blank and unreadable dates.
    void ageOf_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<int>("age"); // -1: none
        QTest::newRow("birthday today") << "1996-03-10" << 30;
        // One day short of the birthday the year does not count yet, so the difference of 30 years
        // gives 29.
        QTest::newRow("birthday tomorrow") << "1996-03-11" << 29;
        QTest::newRow("future") << "2027-01-01" << -1;
        QTest::newRow("131 years") << "1895-01-01" << -1;
        QTest::newRow("130 years") << "1896-01-01" << 130;
        QTest::newRow("blank") << "  " << -1;
        QTest::newRow("not a date") << "soon" << -1;
    }
    void ageOf()
    {
        QFETCH(QString, birth);
        QFETCH(int, age);
        const std::optional<int> got = _ageOf(birth, QDate(2026, 3, 10));
        QCOMPARE(got.value_or(-1), age);
    }

    void demographics()
    {
        const QDate today(2026, 3, 10);
        const auto patient = [&](const QString& id, const QString& gender, int age, bool before) {
            models::Patient p;
            p.id = id;
            p.fullName = QStringLiteral("Name ") + id;
            p.gender = gender;
            // The birthday falls on `today`, so the age is exactly the given number and can sit
            // right at the edge of an age band.
            p.dateOfBirth = utils::storedDay(today.addYears(-age));
            // The period starts on 2 March at 00:00. Patients created on 1 March are therefore
            // from before it, those created on 5 March are new.
            p.createdAt = before ? t(8, 0, 1) : t(9, 0, 5);
            return p;
        };
        const QList<models::Patient> patients{patient(QStringLiteral("a"), QStringLiteral("Male"), 12, true),
                                              patient(QStringLiteral("b"), QStringLiteral("F"), 13, false),
                                              patient(QStringLiteral("c"), QStringLiteral(" male"), 61, false),
                                              patient(QStringLiteral("unseen"), QStringLiteral("m"), 30, true)};
        QList<models::QueueEntry> seen;
        // a comes three times, b and c once. `gone` comes twice but is not among the patients, and
        // the patient `unseen` has no visit at all.
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                                  QStringLiteral("c"), QStringLiteral("gone"), QStringLiteral("gone")}) {
            models::QueueEntry e = entry(QStringLiteral("completed 0"));
            e.patientId = id;
            seen << e;
        }
        const Demographics d = _computeDemographics(patients, seen, t(0, 0), today);
        // Persons are counted, not visits: a came three times and adds one. `unseen` is also male
        // and from before the period, but has no visit and so adds nothing here or to `returning`.
        QCOMPARE(d.male, 1); // " male" starts with a blank
        QCOMPARE(d.female, 1);
        QCOMPARE(d.returning, 1);
        // Ages 12 and 13 lie on both sides of a border: 12 closes the first band and 13 opens the
        // next.
        QCOMPARE(d.ages.value(QStringLiteral("0-12")), 1);
        QCOMPARE(d.ages.value(QStringLiteral("13-25")), 1);
        QCOMPARE(d.ages.value(QStringLiteral("60+")), 1);
        // `unseen` is 30 and would fall into this band if patients without a visit were counted.
        QCOMPARE(d.ages.value(QStringLiteral("26-40")), 0);
        // One visit is not enough to be listed, so b and c are missing. `gone` has no patient to
        // take a name from and appears as a dash with its two visits.
        const CountPairs frequent{{QStringLiteral("Name a"), 3}, {QStringLiteral("—"), 2}};
        QCOMPARE(d.frequent, frequent);
    }

    void diagnosesAndReferrals()
    {
        // The three spellings of flu differ in case and blanks and form one group, shown as the
        // first one trimmed. The missing and the blank diagnosis form no group.
        QList<std::optional<QString>> diagnoses{QStringLiteral("Flu "), QStringLiteral("flu"), QStringLiteral("FLU"),
                                                std::nullopt, QStringLiteral("  ")};
        for (int i = 0; i < 11; ++i)
            diagnoses << QStringLiteral("d%1").arg(i);
        // Flu and d0 to d10 make 12 groups, of which the list keeps ten; Flu leads with 3 against
        // 1.
        const CountPairs top = _topDiagnosesFrom(diagnoses);
        QCOMPARE(top.size(), 10);
        QCOMPARE(top.first(), std::make_pair(QStringLiteral("Flu"), 3));

        models::Patient a, b;
        // A patient may name several sources. The blank one is ignored, so the two patients give
        // three mentions, Friend twice and Radio once, and the total counts mentions, not
        // patients.
        a.referral = {QStringLiteral("Friend"), QStringLiteral(" ")};
        b.referral = {QStringLiteral("friend "), QStringLiteral("Radio")};
        int total = 0;
        const CountPairs sources = groupReferralSources({a, b}, &total);
        QCOMPARE(sources.first(), std::make_pair(QStringLiteral("Friend"), 2));
        QCOMPARE(total, 3);
    }

    void expensesAndMoneyGroups()
    {
        QList<models::Expense> expenses;
        for (const auto& [title, amount] : QList<std::pair<QString, double>>{
                 {QStringLiteral("Rent"), 10}, {QStringLiteral(" Rent "), 5}, {QStringLiteral("rent"), 1},
                 {QStringLiteral(""), 2}, {QStringLiteral("  "), 2}, {QStringLiteral("A"), 3},
                 {QStringLiteral("B"), 6}, {QStringLiteral("C"), 7}, {QStringLiteral("D"), 8}}) {
            models::Expense x;
            x.title = title;
            x.amount = amount;
            expenses << x;
        }
        // Titles are trimmed but keep their case. The groups are Rent 15, D 8, C 7, B 6, blank
        // titles 4, A 3 and rent 1; the list stops after six, so the smallest falls out.
        const AmountPairs grouped = _groupExpenses(expenses);
        QCOMPARE(grouped.size(), 6);
        QCOMPARE(grouped.first(), std::make_pair(QStringLiteral("Rent"), 15.0));
        QVERIFY(grouped.contains(std::make_pair(QStringLiteral("—"), 4.0)));
        QVERIFY(!grouped.contains(std::make_pair(QStringLiteral("rent"), 1.0))); // the seventh

        const QList<models::Payment> payments{payment(models::PaymentTypes::revisitFree, 0, {}, QStringLiteral("Dr A")),
                                              payment(models::PaymentTypes::visit, 50, {}, QStringLiteral(" Dr A")),
                                              payment(models::PaymentTypes::treatment, 20),
                                              payment(QStringLiteral("other"), 5, {}, QStringLiteral("Dr A"))};
        // Dr A gets 0 + 50 + 5 = 55, because the leading blank in one of the names is trimmed. The
        // payment without a doctor goes under the given label.
        const AmountPairs byDoctor{{QStringLiteral("Dr A"), 55}, {kAny, 20}};
        QCOMPARE(_groupRevenueByDoctor(payments, kAny), byDoctor);
        // Just the treatment payment counts as a procedure. Dr A has none and is absent from the
        // map rather than listed with 0.
        QCOMPARE(_countProceduresByDoctor(payments, kAny), (QMap<QString, int>{{kAny, 1}}));
        const l10n::AppStringsEn en;
        const AmountPairs bySource = _groupIncomeBySource(payments, en);
        // Free revisit, visit and treatment: the free revisit makes a source although its amount
        // is 0. The unknown type joins the visits, so they total 50 + 5 = 55.
        QCOMPARE(bySource.size(), 3); // "other" is a visit
        QCOMPARE(bySource.first().second, 55.0);
        QCOMPARE(paymentSourceKey(payments.at(3)), models::PaymentTypes::visit);
    }

    // `fetch` is the span of days to load, written "start|end". It can be wider than the chosen
    // range, so that the extra figures for today and for the month can be worked out from it.
    void collectionsWindows_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("fetch");
        QTest::addColumn<bool>("showToday");
        QTest::addColumn<bool>("showMonth");
        // Month start 2026-03-01.
        QTest::newRow("month to date") << "2026-03-01" << "2026-03-10" << "2026-03-10" << "2026-03-01|2026-03-10" << true << false;
        // Range, today and month to date are the same single day here, so either extra figure
        // would repeat the main one.
        QTest::newRow("month started today") << "2026-03-01" << "2026-03-01" << "2026-03-01" << "2026-03-01|2026-03-01" << false << false;
        // Today lies outside the range, so it gets no figure of its own, but the month does, and
        // the fetch grows from 2-8 March to 1-10 March.
        QTest::newRow("last week inside the month") << "2026-03-02" << "2026-03-08" << "2026-03-10" << "2026-03-01|2026-03-10" << false << true;
        QTest::newRow("this week with today") << "2026-03-07" << "2026-03-10" << "2026-03-10" << "2026-03-01|2026-03-10" << true << true;
        // The range has no day in the current month, so nothing is added and the fetch stays as
        // chosen.
        QTest::newRow("last month") << "2026-02-01" << "2026-02-28" << "2026-03-10" << "2026-02-01|2026-02-28" << false << false;
        // The range is today itself, so a separate figure for today would repeat it. The month is
        // still shown, and its first day becomes the start of the fetch.
        QTest::newRow("today") << "2026-03-10" << "2026-03-10" << "2026-03-10" << "2026-03-01|2026-03-10" << false << true;
    }
    void collectionsWindows()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, today);
        QFETCH(QString, fetch);
        QFETCH(bool, showToday);
        QFETCH(bool, showMonth);
        // The first eight characters of a day key are year and month with their dashes: "2026-03-"
        // and then "01".
        const QString monthStart = today.left(8) + QStringLiteral("01");
        const CollectionsWindow w = collectionsWindow(start, end, monthStart, today, today);
        QCOMPARE(w.fetchStart + QLatin1Char('|') + w.fetchEnd, fetch);
        QCOMPARE(w.showToday, showToday);
        QCOMPARE(w.showMonth, showMonth);
    }

    void doctorKeys()
    {
        // Name first: a blank name is unassigned even with an id; a name seen with one id takes it; a name seen
        // with two ids is kept apart as a legacy name.
        models::QueueEntry idOnly = entry(QStringLiteral("completed 0 0 240"));
        // Has an id but no name, so the statistics file it as unassigned. Its consultation of 240
        // minutes is too long to be averaged, though the visit still counts as seen.
        idOnly.doctorId = QStringLiteral("d1");
        models::QueueEntry paired = entry(QStringLiteral("completed 0 0 30"));
        paired.doctorId = QStringLiteral("d2");
        paired.doctorName = QStringLiteral("Dr Two");
        // Matches "Dr Two" once trimmed and lowercased. That name goes with one id, d2, so both
        // visits land there and their 30 and 10 minutes average 20.
        models::QueueEntry nameOnly = entry(QStringLiteral("completed 0 0 10"));
        nameOnly.doctorName = QStringLiteral("dr two ");
        models::QueueEntry twin1 = entry(QStringLiteral("no_show 0"));
        twin1.doctorId = QStringLiteral("t1");
        twin1.doctorName = QStringLiteral("Twin");
        models::QueueEntry twin2 = twin1;
        twin2.doctorId = QStringLiteral("t2");
        // The name Twin belongs to both t1 and t2, so an entry with the name alone cannot be given
        // to either and gets the key "legacy:twin".
        models::QueueEntry twinByName = entry(QStringLiteral("completed 0"));
        twinByName.doctorName = QStringLiteral("TWIN");
        // The amount of 99 is there to show that a free revisit adds nothing to revenue, even when
        // it is not 0.
        const QList<models::Payment> payments{payment(models::PaymentTypes::revisitFree, 99, QStringLiteral("d2"), QStringLiteral("Dr Two")),
                                              payment(models::PaymentTypes::visit, 0, QStringLiteral("d9"), QStringLiteral("Nine"))};
        const QList<DoctorStatsRow> rows
            = groupDoctorStats({idOnly, paired, nameOnly, twin1, twin2, twinByName}, payments, kAny);
        QHash<QString, DoctorStatsRow> byKey;
        for (const DoctorStatsRow& r : rows)
            byKey.insert(r.id, r);
        QCOMPARE(byKey.value(unassignedDoctorKey).seen, 1);
        QCOMPARE(byKey.value(unassignedDoctorKey).avgConsult, 0); // 240 minutes are not averaged
        QCOMPARE(byKey.value(unassignedDoctorKey).name, kAny);
        QCOMPARE(byKey.value(QStringLiteral("d2")).seen, 2);
        QCOMPARE(byKey.value(QStringLiteral("d2")).avgConsult, 20);
        QCOMPARE(byKey.value(QStringLiteral("d2")).revenue, 0.0);
        QCOMPARE(byKey.value(QStringLiteral("legacy:twin")).seen, 1);
        QCOMPARE(byKey.value(QStringLiteral("t1")).noShows, 1);
        QVERIFY(byKey.contains(QStringLiteral("d9"))); // a fee of 0 still files a row
        // d2 has two patients seen and no other row has more than one.
        QCOMPARE(rows.first().id, QStringLiteral("d2"));

        // Id first: the same blank-named record is filed under its id; a 100 payment split 60/40.
        models::Treatment blankName = procedure(QStringLiteral("X"), QString(), QStringLiteral("d1"), std::nullopt);
        // Has no id, but the allocation below pairs the name Dr Two with d2, and that is enough to
        // file this treatment under d2.
        models::Treatment byName = procedure(QStringLiteral("Y"), QString(), std::nullopt, QStringLiteral("DR TWO"));
        models::Payment split = payment(models::PaymentTypes::treatment, 100);
        split.createdBy = QStringLiteral("u1");
        models::PaymentAllocation a, b;
        a.doctorId = QStringLiteral("d1");
        a.amount = 60;
        b.doctorId = QStringLiteral("d2");
        b.doctorName = QStringLiteral("Dr Two");
        b.amount = 40;
        // With allocations present the money follows them and not the payment's own doctor, which
        // is unset here: 60 goes to d1 and 40 to d2.
        split.allocations = {a, b};
        const TreatmentsGrouping grouping = groupTreatmentCollections(
            {blankName, byName}, {}, {split}, {{QStringLiteral("u1"), QStringLiteral("Reception")}}, kAny);
        QHash<QString, DoctorCollectionRow> doctors;
        for (const DoctorCollectionRow& r : grouping.doctors)
            doctors.insert(r.id, r);
        QCOMPARE(doctors.value(QStringLiteral("d1")).worked, 1);
        QCOMPARE(doctors.value(QStringLiteral("d1")).collected, 60.0);
        QCOMPARE(doctors.value(QStringLiteral("d2")).worked, 1);
        QCOMPARE(doctors.value(QStringLiteral("d2")).collected, 40.0);
        // The split between doctors does not reach the collectors: whoever took the payment is
        // credited with the full 100, under the name found through createdBy.
        QCOMPARE(grouping.collectors.size(), 1);
        QCOMPARE(grouping.collectors.first().name, QStringLiteral("Reception"));
        QCOMPARE(grouping.collectors.first().collected, 100.0);
    }

    void procedureKeysAndRows()
    {
        // A code wins over the name, and both are trimmed and lowercased. The prefix keeps a code
        // apart from a name with the same text, and blanks on both sides give the unknown key.
        QCOMPARE(procedureKey(QStringLiteral(" D110 "), QStringLiteral("Cleaning")), QStringLiteral("code:d110"));
        QCOMPARE(procedureKey(QString(), QStringLiteral(" Cleaning ")), QStringLiteral("name:cleaning"));
        QCOMPARE(procedureKey(QStringLiteral(" "), QStringLiteral(" ")), unknownProcedureKey);

        const models::Treatment coded = procedure(QStringLiteral("D110"), QStringLiteral("Cleaning"), {}, {});
        // Same name as the coded treatment but without a code, so it gets a row of its own instead
        // of being merged by name.
        const models::Treatment uncoded = procedure(QString(), QStringLiteral("Cleaning"), {}, {});
        const models::Treatment beta = procedure(QString(), QStringLiteral("beta"), {}, {});
        const models::Treatment alpha = procedure(QString(), QStringLiteral("Alpha"), {}, {});
        // Points at no treatment, so its 70 cannot be tied to a procedure and goes to the unknown
        // row.
        models::Payment lost = payment(models::PaymentTypes::treatment, 70);
        lost.patientId = QStringLiteral("p1");
        models::Payment pointed = payment(models::PaymentTypes::treatment, 30);
        pointed.patientId = QStringLiteral("p1");
        pointed.treatmentId = coded.id;
        // The key pairs patient and treatment id, so `pointed` needs both to be found here and
        // credited to the coded procedure.
        const QHash<TreatmentKey, models::Treatment> known{{{QStringLiteral("p1"), coded.id}, coded}};
        const QList<ProcedureRow> rows
            = groupProcedureCollections({coded, uncoded, beta, alpha}, {lost, pointed}, known, QStringLiteral("?"));
        QStringList order;
        for (const ProcedureRow& r : rows)
            order << r.key + QLatin1Char('=') + QString::number(r.count) + QLatin1Char('/') + QString::number(r.collected);
        // The most collected comes first, and rows with equal money follow by name regardless of
        // case, so Alpha precedes beta. The unknown row stays last although its 70 is the largest
        // sum; its count is 0 because no treatment belongs to it.
        QCOMPARE(order, (QStringList{QStringLiteral("code:d110=1/30"), QStringLiteral("name:alpha=1/0"),
                                     QStringLiteral("name:beta=1/0"), QStringLiteral("name:cleaning=1/0"),
                                     QStringLiteral("__unknown_procedure__=0/70")}));
        QCOMPARE(rows.last().name, QStringLiteral("?"));
    }
};

ORVANE_TEST(ReportFiguresTest)
#include "report_figures_test.moc"
