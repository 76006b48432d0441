/*
 * Checks the date ranges behind the reports, the rule that limits a doctor to their own figures,
 * and the short-lived cache of payments. The preset ranges depend on the current time, so that
 * test sets the local clock first and cleanup() resets the process state afterwards. The other
 * tests pass their dates, times or users in directly. Several rows cross a clock change, where
 * counting in blocks of 24 hours would give a wrong day.
 */
#include "day_fixture.h"
#include "services/reports/report_periods.h"
#include "support/test_registry.h"

#include <QTest>

using services::DateRange;
namespace df = day_fixture;

namespace {

// Both ends are midnights, and the end is the start of the last day included, not of the day
// after. A single day therefore has equal start and end.
DateRange days(const QString& start, const QString& end)
{
    return {df::at(start, 0), df::at(end, 0)};
}

} // namespace

// The test binary runs with TZ=Europe/Berlin: summer time starts on 29 March 2026 and ends on 25 October.
class ReportPeriodsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, so a clock set by one row of presets() doesn't
    // carry into the next.
    void cleanup() { df::resetProcessState(); }

    void presets_data()
    {
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("week");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("year");
        QTest::newRow("a Saturday") << "2026-03-28" << "2026-03-28" << "2026-03-01" << "2026-01-01";
        // Weeks run from Saturday to Friday: Friday the 27th is the last day of the week that
        // began on the 21st, and the Saturday above starts a new one.
        QTest::newRow("a Friday") << "2026-03-27" << "2026-03-21" << "2026-03-01" << "2026-01-01";
        // The week may reach back into the previous month while the month range starts today.
        QTest::newRow("the 1st") << "2026-04-01" << "2026-03-28" << "2026-04-01" << "2026-01-01";
        QTest::newRow("after summer time began") << "2026-03-31" << "2026-03-28" << "2026-03-01" << "2026-01-01";
        QTest::newRow("after winter time began") << "2026-10-26" << "2026-10-24" << "2026-10-01" << "2026-01-01";
    }
    void presets()
    {
        QFETCH(QString, today);
        QFETCH(QString, week);
        QFETCH(QString, month);
        QFETCH(QString, year);
        // Late evening is the hard case. From 23:00 on 26 October, going back 48 hours across the
        // clock change lands on midnight of the 25th, not on the 24th.
        df::setLocalNow(df::at(today, 23));
        // The range ends at today's midnight, not at the current time of 23:00.
        QCOMPARE(services::todayRange(), days(today, today));
        QCOMPARE(services::thisWeekRange(), days(week, today));
        QCOMPARE(services::thisMonthRange(), days(month, today));
        QCOMPARE(services::thisYearRange(), days(year, today));
        QCOMPARE(services::thisWeekRange().start.time(), QTime(0, 0));
    }

    void previousRangeAndDays_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("previousStart");
        QTest::addColumn<QString>("previousEnd");
        QTest::addColumn<int>("dayCount");
        QTest::newRow("one day") << "2026-03-10" << "2026-03-10" << "2026-03-09" << "2026-03-09" << 1;
        // The previous range has the same number of days and ends the day before the start: 7 to
        // 10 March is four days, so it is compared with 3 to 6 March.
        QTest::newRow("Saturday to Tuesday") << "2026-03-07" << "2026-03-10" << "2026-03-03" << "2026-03-06" << 4;
        // 6 days and 23 hours of clock time: still a week, compared with the week before.
        QTest::newRow("a week across summer time") << "2026-03-28" << "2026-04-03" << "2026-03-21" << "2026-03-27" << 7;
        // Here the clock time is 7 days and 1 hour, which must not be taken for eight days.
        QTest::newRow("a week across winter time") << "2026-10-24" << "2026-10-30" << "2026-10-17" << "2026-10-23" << 7;
        // periodDays stops at 62 keys, but previousRange still goes back the full 90 days: 29 in
        // October, 30 in November and 31 in December.
        QTest::newRow("ninety days") << "2026-01-01" << "2026-03-31" << "2025-10-03" << "2025-12-31" << 62;
    }
    void previousRangeAndDays()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, previousStart);
        QFETCH(QString, previousEnd);
        QFETCH(int, dayCount);
        const DateRange range = days(start, end);
        QCOMPARE(services::previousRange(range), days(previousStart, previousEnd));
        const QStringList keys = services::periodDays(range);
        QCOMPARE(keys.size(), dayCount);
        QCOMPARE(keys.first(), start);
        // At the limit the list is cut at its end, so the last key is not the range's end; the
        // first key is checked in either case.
        QVERIFY(keys.size() == 62 || keys.last() == end);
        // No day may appear twice. Adding 24 hours to midnight on 25 October gives 23:00 on the
        // same date, which would repeat its key.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
    }

    void periodLabels()
    {
        QCOMPARE(services::periodLabel(days(QStringLiteral("2026-03-10"), QStringLiteral("2026-03-10"))),
                 QStringLiteral("10/03/2026"));
        QCOMPARE(services::periodLabel(days(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-10"))),
                 QStringLiteral("01/03/2026 — 10/03/2026"));
    }

    void doctorScope_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("doctorCount"); // -1: not known yet
        QTest::addColumn<bool>("scoped");
        QTest::newRow("doctor among two") << "doctor" << 2 << true;
        // While the number of doctors is unknown the narrower view applies, so a doctor doesn't
        // see colleagues' figures before the count arrives.
        QTest::newRow("doctor before the count") << "doctor" << -1 << true;
        // With a single doctor there is nobody to separate from, so no filter is set.
        QTest::newRow("only doctor") << "doctor" << 1 << false;
        QTest::newRow("administrator") << "admin" << 3 << false;
        QTest::newRow("receptionist") << "receptionist" << 3 << false;
    }
    void doctorScope()
    {
        QFETCH(QString, role);
        QFETCH(int, doctorCount);
        QFETCH(bool, scoped);
        models::AppUser user;
        user.id = QStringLiteral("u7");
        user.role = role;
        // The table column is a plain int, so a negative number stands for the missing count.
        const std::optional<int> count = doctorCount < 0 ? std::nullopt : std::optional<int>(doctorCount);
        QCOMPARE(services::reportDoctorId(count, user), scoped ? std::optional<QString>(QStringLiteral("u7")) : std::nullopt);
    }

    void paymentsCacheKeepsARangeSixtySeconds()
    {
        services::ReportPaymentsCache cache;
        const QDateTime t0 = df::at(QStringLiteral("2026-03-10"));
        models::Payment p;
        p.id = QStringLiteral("x");
        cache.store(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-10"), t0, {p});
        // The current time is passed in, so the limit can be tested exactly: 59 seconds is still
        // fresh, 60 is not. A range with another end date is a different entry, even at age zero.
        QVERIFY(cache.fresh(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-10"), t0.addSecs(59)));
        QVERIFY(!cache.fresh(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-10"), t0.addSecs(60)));
        QVERIFY(!cache.fresh(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-09"), t0));
    }

    // A page clicked through many periods keeps the eight latest ranges, not every list it ever read.
    void paymentsCacheDropsTheOldestBeyondEight()
    {
        services::ReportPaymentsCache cache;
        const QDateTime t0 = df::at(QStringLiteral("2026-03-10"));
        const auto day = [](int d) { return QStringLiteral("2026-03-%1").arg(d, 2, 10, QLatin1Char('0')); };
        // Nine ranges stored one second apart, one more than the cache holds, which makes day 1
        // the oldest.
        for (int d = 1; d <= 9; ++d)
            cache.store(day(d), day(d), t0.addSecs(d), {});
        // At this moment day 1 is only 9 seconds old, so it is missing because of the size limit
        // and not its age.
        QVERIFY(!cache.fresh(day(1), day(1), t0.addSecs(10)));
        for (int d = 2; d <= 9; ++d)
            QVERIFY(cache.fresh(day(d), day(d), t0.addSecs(10)));
        // The cache is full at this point. If the new day 5 counted as a ninth entry, day 2, now
        // the oldest, would be pushed out and the next check would fail.
        cache.store(day(5), day(5), t0.addSecs(11), {}); // a refetch replaces its own entry
        QVERIFY(cache.fresh(day(2), day(2), t0.addSecs(11)));
    }
};

ORVANE_TEST(ReportPeriodsTest)
#include "report_periods_test.moc"
