/*
 * Drives a receptionist's desk on a prepared clinic and checks what it derives from one day's
 * entries, payments and settings. The desk tests share one path: write the data, open the desk,
 * wait until that data has arrived, then read the derived lists, figures, texts or actions. The
 * wait is essential, because entries and settings reach the desk asynchronously and an early read
 * could see a half-loaded day. The column test needs no clinic and calls the row builder's static
 * function directly.
 */
#include "desk_fixture.h"
#include "screens/queue/desk_row_builder.h"
#include "support/test_registry.h"

#include <QTest>
#include <algorithm>

using screens::DeskColumnKind;
using screens::DeskRowBuilder;
using screens::DeskTab;
using namespace desktest;

// QTest carries column values in a QVariant, so this list type must be a declared metatype before
// addColumn and QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<screens::DeskColumnKind>)

// What the desk shows of one day: the lists of its tabs, the figures, the columns and the enabled actions.
class DeskStateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init before every test function and again before every data row, so a switch set in
    // one row cannot reach the next.
    void init() { resetSwitches(); }
    void cleanup() { resetSwitches(); }

    // Seven entries are spread over the tabs: w, i and n go to the queue, d to completed, r1 and
    // r2 to registration. That makes 3 + 1 + 2 = 6, because the dismissed x belongs to none of
    // these lists.
    void tabsAndFiguresOfTheDay()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        setConfig(c, {{QStringLiteral("registrationEnabled"), true}});
        // The words give the id, name, status, stage, position and patient id, in that order. A
        // seventh word, where present, gives the day.
        putEntry(c.db, QStringLiteral("w Wafa waiting queue 1 pw"));
        putEntry(c.db, QStringLiteral("i Imad in_progress queue 2 pi"));
        putEntry(c.db, QStringLiteral("n Nour no_show queue 3 pn"));
        putEntry(c.db, QStringLiteral("d Dara completed queue 4 pd"));
        putEntry(c.db, QStringLiteral("x Xan dismissed queue 5 px"));
        // Positions 7 and 9 differ from the expected row numbers 1 and 2, so printing the stored
        // position would fail the numbering check below.
        putEntry(c.db, QStringLiteral("r1 Rana waiting registration 7 pr1"));
        putEntry(c.db, QStringLiteral("r2 Rami waiting registration 9 pr2"));
        // A payment without a patient counts in the day's money but in no row.
        cloudtest::await(c.db.collection(QStringLiteral("payments")).doc(QStringLiteral("cash")).set(
            {{QStringLiteral("patientId"), QString()}, {QStringLiteral("type"), QStringLiteral("visit")},
             {QStringLiteral("date"), dayKey()}, {QStringLiteral("amount"), 5000.0}}));
        auto desk = openDesk(c, int(DeskTab::registration));
        // The setting and the entries arrive separately, so both are awaited. The count is 7
        // because dayEntries still holds the dismissed entry, which only partition leaves out.
        WAIT_FOR(settled(*desk) && desk->registrationEnabled() && desk->dayEntries().size() == 7);

        const screens::DeskLists lists = desk->partition();
        QCOMPARE(lists.queue.size(), 3); // waiting, in progress and the no-show
        QCOMPARE(lists.completed.size(), 1);
        QCOMPARE(lists.registration.size(), 2);
        QVERIFY(!lists.notSeen);
        const screens::DeskFigures f = desk->figures();
        // The total matches the queue tab's three entries plus the completed one. Registration
        // entries stay out of the figures: three entries have the status waiting, yet waiting is
        // 1.
        QCOMPARE(f.total, 4);
        QCOMPARE(f.waiting, 1);
        QCOMPARE(f.inProgress, 1);
        QCOMPARE(f.completed, 1);
        // The money is optional. Falling back to -1 keeps a missing figure apart from a day that
        // took nothing.
        QCOMPARE(f.money.value_or(-1), 5000.0);

        // The registration tab numbers its rows 1, 2 whatever their positions.
        QCOMPARE(desk->effectiveTab(), DeskTab::registration);
        // One builder serves both tabs. After setTab the same object yields the queue's rows, so
        // it must read the desk's tab at each call and not keep the one it was built under.
        const DeskRowBuilder builder(*desk);
        const QList<widgets::desk::QueueRowData> registration = builder.tableRows(builder.columns(1200));
        QCOMPARE(registration.size(), 2);
        QCOMPARE(registration.at(0).cells.at(0).text, QStringLiteral("1"));
        QCOMPARE(registration.at(1).cells.at(0).text, QStringLiteral("2"));

        // The no-show row is dimmed and red in the queue tab, in the table and the compact list alike.
        desk->setTab(int(DeskTab::queue));
        const QList<widgets::desk::QueueRowData> queue = builder.tableRows(builder.columns(1200));
        const QList<widgets::desk::QueueCompactRow> compact = builder.compactRows();
        const auto noShow = std::find_if(queue.cbegin(), queue.cend(), [](const widgets::desk::QueueRowData& r) {
            return r.id == QStringLiteral("n");
        });
        // A failed QVERIFY leaves the test function, so the end iterator is never dereferenced
        // below.
        QVERIFY(noShow != queue.cend());
        QVERIFY(noShow->dimmed);
        QCOMPARE(noShow->accent, QColor::fromRgba(0xFF9C1C1C));
        // The table index is reused for the compact list, so both lists must keep the same row
        // order.
        const auto compactNoShow = compact.at(int(noShow - queue.cbegin()));
        QCOMPARE(compactNoShow.id, QStringLiteral("n"));
        QVERIFY(compactNoShow.dimmed);
        QCOMPARE(compactNoShow.accent, QColor::fromRgba(0xFF9C1C1C));

        // Registration switched off: the registration tab falls back to the queue.
        desk->setTab(int(DeskTab::registration));
        setConfig(c, {{QStringLiteral("registrationEnabled"), false}});
        WAIT_FOR(!desk->registrationEnabled());
        // setTab is not called again after the setting changes. The desk keeps the chosen tab, and
        // effectiveTab alone turns it into the queue.
        QCOMPARE(desk->effectiveTab(), DeskTab::queue);
    }

    // Each entry takes its fee text from a different source: b from its follow-up mark, f from a
    // price override of 0, z from the default price of 10000, and a from the payments of its
    // patient.
    void feeColumnFollowsTheDaysMoney()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        setVisitPrice(c, 10000);
        putEntry(c.db, QStringLiteral("a Ala completed queue 1 pa"));
        putEntry(c.db, QStringLiteral("b Baz waiting queue 2 pb"), {{QStringLiteral("followUp"), true}});
        putEntry(c.db, QStringLiteral("f Fay waiting queue 3 pf"), {{QStringLiteral("priceOverride"), 0.0}});
        putEntry(c.db, QStringLiteral("z Zed waiting queue 4 pz"));
        // A visit payment, then a later free revisit of the same patient the same day: the later one counts.
        const auto pay = [&](const QString& id, const QString& type, double amount, qint64 at) {
            cloudtest::await(c.db.collection(QStringLiteral("payments")).doc(id).set(
                {{QStringLiteral("patientId"), QStringLiteral("pa")}, {QStringLiteral("type"), type},
                 {QStringLiteral("date"), dayKey()}, {QStringLiteral("amount"), amount},
                 {QStringLiteral("createdAt"), cloud::Timestamp{at}}}));
        };
        pay(QStringLiteral("p1"), QStringLiteral("visit"), 8000, 1000);
        pay(QStringLiteral("p2"), QStringLiteral("revisit_free"), 0, 2000);
        auto desk = openDesk(c);
        // The default price is awaited too, because z's text depends on it. Having all four
        // entries present is what lets entryIn's results be dereferenced directly.
        WAIT_FOR(settled(*desk) && desk->defaultPrice() == 10000 && desk->dayEntries().size() == 4);
        QCOMPARE(desk->feeText(*entryIn(*desk, QStringLiteral("b"))), english().visitTypeFollowUp());
        QCOMPARE(desk->feeText(*entryIn(*desk, QStringLiteral("f"))), english().freeVisitType());
        QCOMPARE(desk->feeText(*entryIn(*desk, QStringLiteral("z"))), desk->money(10000));
        QCOMPARE(desk->visitFeeOf(*entryIn(*desk, QStringLiteral("a"))).value_or(-1), 0.0);
        // The two questions have different answers: the visit fee is that of the later payment, 0,
        // while the money paid by the patient still includes the first, 8000 + 0.
        QCOMPARE(desk->paidBy(QStringLiteral("pa")), 8000.0);
        QCOMPARE(desk->feeText(*entryIn(*desk, QStringLiteral("a"))), english().freeVisitType());
    }

    // The rows pin where columns drop out. With two doctors the doctor column is absent at 968 and
    // present at 1040, and with one doctor it is absent even at 1040. At 500 the amount
    // outstanding stays while file, phone, time, procedures and paid go; at 390 the fee goes as
    // well.
    void columnsForTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("procedures");
        QTest::addColumn<int>("doctors");
        QTest::addColumn<QList<DeskColumnKind>>("columns");
        using K = DeskColumnKind;
        // A 1279-pixel dental window with the docked panel leaves 939.
        QTest::newRow("939 dental") << 939 << true << 2
                                    << QList<K>{K::number, K::file, K::patient, K::phone, K::time, K::status, K::fee,
                                                K::procedures, K::outstanding, K::paid};
        QTest::newRow("968 medical") << 968 << false << 2
                                     << QList<K>{K::number, K::file, K::patient, K::phone, K::time, K::status, K::fee,
                                                 K::paid};
        QTest::newRow("1040 two doctors") << 1040 << false << 2
                                          << QList<K>{K::number, K::file, K::patient, K::phone, K::time, K::doctor,
                                                      K::status, K::fee, K::paid};
        QTest::newRow("1040 one doctor") << 1040 << false << 1
                                         << QList<K>{K::number, K::file, K::patient, K::phone, K::time, K::status,
                                                     K::fee, K::paid};
        QTest::newRow("500 procedures") << 500 << true << 1
                                        << QList<K>{K::number, K::patient, K::status, K::fee, K::outstanding};
        QTest::newRow("390") << 390 << false << 1 << QList<K>{K::number, K::patient, K::status};
    }

    void columnsForTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, procedures);
        QFETCH(int, doctors);
        QFETCH(QList<DeskColumnKind>, columns);
        QList<DeskColumnKind> kinds;
        for (const screens::DeskColumn& column : DeskRowBuilder::columnsFor(width, procedures, doctors, false))
            kinds.append(column.kind);
        QCOMPARE(kinds, columns);
        // The follow-up column, when asked for, comes last at every tested width, even at 390
        // where most others are gone.
        QCOMPARE(DeskRowBuilder::columnsFor(width, procedures, doctors, true).last().kind, DeskColumnKind::followUp);
    }

    void actionsFollowTheDay_data()
    {
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QString>("status");
        // start, complete, noShow, return, visit money, change time, remove
        QTest::addColumn<QString>("enabled");
        // A dot means disabled, and the position tells the two R marks apart: fourth is return,
        // seventh is remove. Here start, no-show, visit money, change time and remove are on.
        QTest::newRow("today waiting") << 0 << QStringLiteral("waiting") << QStringLiteral("S.N.MTR");
        QTest::newRow("today in progress") << 0 << QStringLiteral("in_progress") << QStringLiteral(".C.RM.R");
        QTest::newRow("today completed") << 0 << QStringLiteral("completed") << QStringLiteral("...RM.R");
        // On another day a waiting entry keeps only change time and remove, and one in progress
        // keeps only remove.
        QTest::newRow("yesterday waiting") << -1 << QStringLiteral("waiting") << QStringLiteral(".....TR");
        QTest::newRow("yesterday in progress") << -1 << QStringLiteral("in_progress") << QStringLiteral("......R");
        QTest::newRow("tomorrow waiting") << 1 << QStringLiteral("waiting") << QStringLiteral(".....TR");
    }

    void actionsFollowTheDay()
    {
        QFETCH(int, dayOffset);
        QFETCH(QString, status);
        QFETCH(QString, enabled);
        Clinic c = openClinic(QStringLiteral("receptionist"));
        const QString day = dayKey(dayOffset);
        putEntry(c.db, QStringLiteral("e Eli ") + status + QStringLiteral(" queue 1 pe ") + day);
        auto desk = openDesk(c);
        desk->setSelectedDate(QDate::fromString(day, QStringLiteral("yyyy-MM-dd")));
        // The wait follows the date change: with an offset of -1 or 1 the entry exists only on
        // that day, so a size of 1 shows that the chosen day has loaded.
        WAIT_FOR(settled(*desk) && desk->dayEntries().size() == 1);
        // A completed entry is listed in its own tab, so the tab is switched before the row is
        // selected.
        desk->setTab(status == QLatin1String("completed") ? int(DeskTab::completed) : int(DeskTab::queue));
        desk->select(QStringLiteral("e"));
        const screens::DeskActionStates a = desk->actionStates();
        const auto mark = [](bool on, char c) { return on ? QChar::fromLatin1(c) : QLatin1Char('.'); };
        // The marks must be appended in the order of the expected string. A mismatch then prints
        // all seven states at once.
        QString got;
        got += mark(a.start, 'S');
        got += mark(a.complete, 'C');
        got += mark(a.noShow, 'N');
        got += mark(a.returnToQueue, 'R');
        got += mark(a.visitMoney, 'M');
        got += mark(a.changeTime, 'T');
        got += mark(a.remove, 'R');
        QCOMPARE(got, enabled);
    }

    void unassignedEntriesWaitForADoctor()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        // These sign-ins give the clinic its two doctors, the admin counting as one. The
        // receptionist signs in last because the desk is opened as the current user.
        moneytest::signInAs(*c.app, QStringLiteral("doctor"));
        moneytest::signInAs(*c.app, QStringLiteral("admin"));
        c.signIn(QStringLiteral("receptionist"));
        putEntry(c.db, QStringLiteral("u Umar waiting queue 1 pu"));
        auto desk = openDesk(c);
        WAIT_FOR(settled(*desk) && desk->doctorCount() == 2 && desk->dayEntries().size() == 1);
        desk->select(QStringLiteral("u"));
        // With two doctors and none assigned, start is off and the choice of a doctor is offered
        // instead, unlike the plain waiting entry of today in the actions test.
        QVERIFY(!desk->actionStates().start);
        QVERIFY(desk->actionStates().chooseDoctorShown);
        // A double click on it only selects.
        cloudtest::await(desk->activateRow(QStringLiteral("u")));
        QCOMPARE(statusIn(*desk, QStringLiteral("u")), QStringLiteral("waiting"));
    }
};

ORVANE_TEST(DeskStateTest)

#include "desk_state_test.moc"
