/*
 * Runs the follow-up date picker against a test clinic whose clock is frozen, and checks both the
 * options it offers and the moment it answers. The handler that will answer a dialog has to be
 * registered before the picker is called, because the call then waits until the picker has its
 * result. pick() wraps that order for most tests and hands back the answer together with the
 * option texts. presetTimes() skips the dialogs and checks the date arithmetic alone.
 */
#include "appointments_clinic.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

namespace ts = testing_support;
using widgets::FollowUpChoice;

class FollowUpPickerTest : public QObject {
    Q_OBJECT

    ts::AppointmentsClinic m_clinic;

    // Opens the picker and answers the option dialog with action; answers what the picker returned and the
    // options it showed.
    std::pair<std::optional<QDateTime>, QStringList> pick(std::function<void(widgets::FollowUpOptionDialog*)> action,
                                                          std::optional<QDate> initial = std::nullopt)
    {
        auto caller = std::make_unique<QWidget>();
        QStringList shown;
        ts::onNextDialog<widgets::FollowUpOptionDialog>([&shown, action](widgets::FollowUpOptionDialog* d) {
            shown = d->optionTexts();
            // The texts are read before this call, since the action may click or reject and so
            // close the dialog.
            action(d);
        });
        const std::optional<QDateTime> answer
            = ts::waitFor(widgets::pickFollowUpDate(caller.get(), m_clinic.strings(), QStringLiteral("Set"), initial));
        return {answer, shown};
    }

    // Matches the visible button text exactly and returns right after the click, because the click
    // may end the dialog whose buttons are being walked. QFAIL marks the test as failed but
    // returns only from this helper.
    static void choose(widgets::FollowUpOptionDialog* d, const QString& text)
    {
        for (QPushButton* b : d->optionButtons()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no option ") + text));
    }

private slots:
    void init()
    {
        m_clinic.open();
        m_clinic.signIn(QStringLiteral("receptionist"));
        // The evening time tells the two kinds of answer apart: a preset keeps 18:30, while a day
        // from the calendar comes back at 00:00.
        ts::AppointmentsClinic::setNow(QDateTime(QDate(2026, 1, 31), QTime(18, 30)));
    }
    void cleanup()
    {
        utils::Clock::setForTesting({});
        m_clinic.close();
    }

    // The window under the picker closes while its option dialog is open: no answer, no crash.
    void callerDeletedWhileOpenAnswersNothing()
    {
        // QPointer turns null when the widget is destroyed, which lets the test see that the
        // deletion really took place.
        QPointer<QWidget> caller = new QWidget;
        // The zero timer puts the deletion off until the event loop runs again, so the caller is
        // not destroyed while this handler is still executing.
        ts::onNextDialog<widgets::FollowUpOptionDialog>(
            [caller](widgets::FollowUpOptionDialog*) { QTimer::singleShot(0, [caller] { delete caller.data(); }); });
        const std::optional<QDateTime> answer
            = ts::waitFor(widgets::pickFollowUpDate(caller, m_clinic.strings(), QStringLiteral("Set"), std::nullopt));
        QVERIFY(!caller);
        QVERIFY(!answer);
    }

    void optionsFollowTheClinicSettings_data()
    {
        QTest::addColumn<cloud::ValueMap>("followUp");
        QTest::addColumn<QStringList>("expected");
        const QStringList fixed{"In 3 days", "In 7 days", "In 14 days", "In 1 month", "Pick a date"};
        // The stored preset of 5 days must have no effect while the feature is off, so "In 5 days"
        // is absent from the expected list.
        QTest::newRow("switched off") << cloud::ValueMap{{QStringLiteral("enabled"), false},
                                                         {QStringLiteral("dayPresets"), cloud::ValueList{5}}}
                                      << fixed;
        QTest::newRow("never set") << cloud::ValueMap{} << fixed;
        // The presets are stored as 10, 5 but expected as 5, 10: days are sorted upwards, months
        // follow them, and the fixed presets disappear.
        QTest::newRow("on with presets")
            << cloud::ValueMap{{QStringLiteral("enabled"), true},
                               {QStringLiteral("dayPresets"), cloud::ValueList{10, 5}},
                               {QStringLiteral("monthPresets"), cloud::ValueList{2}}}
            << QStringList{"In 5 days", "In 10 days", "In 2 months", "Pick a date"};
    }
    void optionsFollowTheClinicSettings()
    {
        QFETCH(cloud::ValueMap, followUp);
        QFETCH(QStringList, expected);
        // An empty map is not written at all, so the "never set" row tests a missing setting and
        // not an empty one.
        if (!followUp.isEmpty())
            m_clinic.storeConfig({{QStringLiteral("followUp"), followUp}});
        const auto [answer, shown] = pick([](widgets::FollowUpOptionDialog* d) { d->reject(); });
        QCOMPARE(shown, expected);
        QVERIFY(!answer);
    }

    // Without a clinic to read from, the fixed presets are still offered.
    void unreadableSettingsOfferTheFixedPresets()
    {
        cloud::CloudApp::deleteAllApps();
        const auto [answer, shown] = pick([](widgets::FollowUpOptionDialog* d) { choose(d, QStringLiteral("In 7 days")); });
        QCOMPARE(shown.size(), 5);
        // Seven days from 31 January 18:30 is 7 February at the same time of day.
        QCOMPARE(answer, QDateTime(QDate(2026, 2, 7), QTime(18, 30)));
    }

    void presetTimes_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDateTime>("expected");
        const QTimeZone berlin("Europe/Berlin");
        const QTimeZone baghdad("Asia/Baghdad");
        const int days = int(FollowUpChoice::Kind::days);
        const int months = int(FollowUpChoice::Kind::months);
        // Clocks go forward on 29 March, so only 23 hours lie between the two times. Adding 24
        // hours would give 00:30 on 30 March.
        QTest::newRow("day before the spring change")
            << QDateTime(QDate(2026, 3, 28), QTime(23, 30), berlin) << days << 1
            << QDateTime(QDate(2026, 3, 29), QTime(23, 30), berlin);
        // Clocks go back on 25 October, which makes this week 169 hours long. Adding 168 hours
        // would give 23:30 on 26 October.
        QTest::newRow("week over the autumn change")
            << QDateTime(QDate(2026, 10, 20), QTime(0, 30), berlin) << days << 7
            << QDateTime(QDate(2026, 10, 27), QTime(0, 30), berlin);
        QTest::newRow("a week from an evening") << QDateTime(QDate(2026, 3, 1), QTime(18, 30), baghdad) << days << 7
                                                << QDateTime(QDate(2026, 3, 8), QTime(18, 30), baghdad);
        // Month presets count on the computer's own clock, as the picker does.
        QTest::newRow("month from the 31st") << QDateTime(QDate(2026, 1, 31), QTime(9, 15)) << months << 1
                                             << QDateTime(QDate(2026, 2, 28), QTime(9, 15));
        // A day missing from the target month falls back to that month's last day: 31 January
        // gives 29 February in 2028 but 28 February in 2026.
        QTest::newRow("month into a leap February") << QDateTime(QDate(2028, 1, 31), QTime(9, 15)) << months << 1
                                                    << QDateTime(QDate(2028, 2, 29), QTime(9, 15));
        QTest::newRow("months over a year end") << QDateTime(QDate(2026, 11, 30), QTime(8, 0)) << months << 3
                                                << QDateTime(QDate(2027, 2, 28), QTime(8, 0));
    }
    void presetTimes()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(QDateTime, expected);
        const QDateTime got = widgets::followUpPresetTime({FollowUpChoice::Kind(kind), count}, now);
        QCOMPARE(got, expected);
        // Comparing two QDateTime values compares instants, so 21:30 UTC would equal 23:30 in
        // Berlin summer time. Date and time are therefore checked as they read on the clock too.
        QCOMPARE(got.date(), expected.date());
        QCOMPARE(got.time(), expected.time());
    }

    void calendarOptionOpensAWeekAheadWithinTwoYears()
    {
        QDate first;
        QDate last;
        QDate opened;
        // Registered before pick() because the calendar opens as soon as "Pick a date" is clicked,
        // while pick() is still waiting.
        ts::onNextDialog<widgets::DatePickerDialog>([&](widgets::DatePickerDialog* d) {
            first = d->calendar()->minimumDate();
            last = d->calendar()->maximumDate();
            opened = d->selectedDate();
            // Replaces the preselected 7 February with the earliest allowed day, which shows that
            // today itself can be chosen.
            d->calendar()->setSelectedDate(QDate(2026, 1, 31));
            d->accept();
        });
        const auto [answer, shown] = pick([](widgets::FollowUpOptionDialog* d) { choose(d, QStringLiteral("Pick a date")); });
        QCOMPARE(first, QDate(2026, 1, 31));
        QCOMPARE(last, QDate(2026, 1, 31).addDays(730));
        QCOMPARE(opened, QDate(2026, 2, 7));
        QCOMPARE(answer, QDateTime(QDate(2026, 1, 31), QTime(0, 0)));
    }
};

ORVANE_TEST(FollowUpPickerTest)

#include "follow_up_picker_test.moc"
