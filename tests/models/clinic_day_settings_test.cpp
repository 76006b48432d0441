/*
 * Checks the display, follow-up and day-off settings, mainly by reading small stored documents
 * through fromMap and comparing the cleaned result. A missing field, or one of the wrong type,
 * generally falls back to a default, while some wrongly typed list entries throw RecordTypeError.
 * The follow-up and display tests also go through the other ways in and out, fromValues, copyWith
 * and toMap, which have to keep the same rules. The tests share no state.
 */
#include "models/day_off_settings.h"
#include "models/display_settings.h"
#include "models/follow_up_settings.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;

class ClinicDaySettingsTest : public QObject {
    Q_OBJECT
private slots:
    void displayDocument_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("nameMode");
        QTest::addColumn<int>("messages");
        QTest::newRow("missing document") << ValueMap{} << true << "full" << 0;
        // The text "false" is not a boolean, so the default, true, stands.
        QTest::newRow("enabled as text") << ValueMap{{"enabled", "false"}} << true << "full" << 0;
        QTest::newRow("disabled") << ValueMap{{"enabled", false}, {"nameMode", "none"}} << false << "none" << 0;
        // A missing mode means "full", but one that is present and not recognised means "short",
        // which shows less of the name. Matching is exact, so "Full" counts as unknown.
        QTest::newRow("unknown mode") << ValueMap{{"nameMode", "initials"}} << true << "short" << 0;
        QTest::newRow("mode other case") << ValueMap{{"nameMode", "Full"}} << true << "short" << 0;
        QTest::newRow("mode as number") << ValueMap{{"nameMode", 1}} << true << "short" << 0;
        // The first message has nothing but blanks in title and body and is dropped; the second
        // has the number 5 as its title and is kept, leaving 1.
        QTest::newRow("blank message dropped")
            << ValueMap{{"messages", ValueList{ValueMap{{"title", "  "}, {"body", ""}}, ValueMap{{"title", 5}}}}}
            << true << "full" << 1;
        QTest::newRow("messages not a list") << ValueMap{{"messages", "hello"}} << true << "full" << 0;
    }
    void displayDocument()
    {
        QFETCH(ValueMap, doc);
        const DisplaySettings s = DisplaySettings::fromMap(doc);
        QTEST(s.enabled, "enabled");
        QTEST(s.nameMode, "nameMode");
        QTEST(int(s.messages.size()), "messages");
    }

    void displayMessages()
    {
        const DisplaySettings s = DisplaySettings::fromMap(
            {{"messages", ValueList{ValueMap{{"title", 5}}, ValueMap{{"title", " Welcome "}, {"body", " Be seated "}}}}});
        QCOMPARE(s.messages.first().title, QStringLiteral("5"));
        DisplaySettings withBlank = s;
        // Appending to the list directly bypasses the cleaning in fromMap, so toMap has to drop
        // the blank message itself: three go in, two are written.
        withBlank.messages << DisplayMessage{QStringLiteral(" "), QString()};
        const ValueList written = withBlank.toMap().value("messages").toList();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(1).toMap().value("title"), Value("Welcome"));
        QCOMPARE(written.at(1).toMap().value("body"), Value("Be seated"));
        // A text entry inside the list throws, whereas text in place of the whole list just reads
        // as no messages.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DisplaySettings::fromMap({{"messages", ValueList{"hi"}}}));
    }

    void namesOnTheDisplay_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // "<none>" for nothing
        // Short mode keeps the first word and the initial of the second; runs of blanks count as
        // one and the third word is ignored.
        QTest::newRow("three words") << "short" << "  Sara  Ahmed Karim " << "Sara A.";
        QTest::newRow("one word") << "short" << "Sara" << "Sara";
        QTest::newRow("blanks") << "short" << "   " << "";
        // This letter takes two UTF-16 units in a QString, so taking a single QChar as the initial
        // would cut it in half.
        QTest::newRow("letter outside the basic plane") << "short" << "Ali \U0001D49C\U0001D49Cb" << "Ali \U0001D49C.";
        QTest::newRow("full trims") << "full" << "  Sara Ahmed " << "Sara Ahmed";
        QTest::newRow("none") << "none" << "Sara Ahmed" << "<none>";
    }
    void namesOnTheDisplay()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        DisplaySettings s;
        s.nameMode = mode;
        // The placeholder tells a name that is withheld (no value) from one that is shown but
        // empty, as in the "blanks" row.
        QTEST(s.nameFor(name).value_or(QStringLiteral("<none>")), "shown");
    }

    void followUpPresets_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QList<int>>("months");
        QTest::addColumn<int>("remind");
        const QList<int> defaultDays{3, 7, 14, 15, 21, 30};
        const QList<int> defaultMonths{1, 2, 3, 6};
        QTest::newRow("nothing stored") << ValueMap{} << defaultDays << defaultMonths << 2;
        // The second 7 is a duplicate, 0 and 400 are out of range, 3.9 is cut to 3 and the text
        // "14" is skipped. What remains is sorted, giving 3, 7.
        QTest::newRow("cleaned day list")
            << ValueMap{{"dayPresets", ValueList{7, 7, 0, 400, 3.9, "14"}}} << QList<int>{3, 7} << defaultMonths << 2;
        QTest::newRow("empty list") << ValueMap{{"dayPresets", ValueList{}}} << defaultDays << defaultMonths << 2;
        QTest::newRow("text instead of list") << ValueMap{{"dayPresets", "7"}} << defaultDays << defaultMonths << 2;
        QTest::newRow("months up to 24") << ValueMap{{"monthPresets", ValueList{25, 24}}} << defaultDays
                                         << QList<int>{24} << 2;
        // Numbers are brought into the range 1 to 7 and lose their fraction: 0 becomes 1, 10
        // becomes 7, 3.7 becomes 3. Text is not converted and leaves the default, 2.
        QTest::newRow("remind 0") << ValueMap{{"remindBeforeDays", 0}} << defaultDays << defaultMonths << 1;
        QTest::newRow("remind 10") << ValueMap{{"remindBeforeDays", 10}} << defaultDays << defaultMonths << 7;
        QTest::newRow("remind 3.7") << ValueMap{{"remindBeforeDays", 3.7}} << defaultDays << defaultMonths << 3;
        QTest::newRow("remind text") << ValueMap{{"remindBeforeDays", "3"}} << defaultDays << defaultMonths << 2;
    }
    void followUpPresets()
    {
        QFETCH(ValueMap, doc);
        const FollowUpSettings s = FollowUpSettings::fromMap(doc);
        QTEST(s.dayPresets, "days");
        QTEST(s.monthPresets, "months");
        QTEST(s.remindBeforeDays, "remind");
    }

    void followUpValues()
    {
        // Unlike the display, follow-up is off unless a real boolean true is stored.
        QVERIFY(!FollowUpSettings::fromMap(std::nullopt).enabled);
        QVERIFY(!FollowUpSettings::fromMap(ValueMap{{"enabled", "true"}}).enabled);
        QVERIFY(FollowUpSettings::fromMap(ValueMap{{"enabled", true}}).enabled);
        // Values given in code are cleaned like stored ones: the days lose the second 5 and the
        // 500 and are sorted, the empty month list becomes the default, and 9 is lowered to 7.
        const FollowUpSettings s = FollowUpSettings::fromValues({{30, 5, 5, 500}, true, {}, 9});
        QCOMPARE(s.dayPresets, (QList<int>{5, 30}));
        QCOMPARE(s.monthPresets, (QList<int>{1, 2, 3, 6}));
        QCOMPARE(s.remindBeforeDays, 7);
        // A copy is limited again, so 0 becomes 1, and fields not named in the call keep their
        // values.
        const FollowUpSettings copy = s.copyWith({.remindBeforeDays = 0});
        QCOMPARE(copy.remindBeforeDays, 1);
        QVERIFY(copy.enabled);
        QCOMPARE(copy.dayPresets, s.dayPresets);
        const ValueMap m = copy.copyWith({.enabled = false}).toMap();
        QCOMPARE(m.value("enabled"), Value(false));
        QCOMPARE(m.value("dayPresets"), Value(ValueList{5, 30}));
        QCOMPARE(m.value("remindBeforeDays"), Value(1));
    }

    void addingMonths_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("months");
        QTest::addColumn<QDateTime>("expected");
        const QTime t(10, 30, 15, 250);
        // When the target month is too short, the day moves back to its last one: 31 January plus
        // one month is 29 February in 2024 and 28 February in 2023. The time of day is kept to the
        // millisecond.
        QTest::newRow("leap February") << QDateTime(QDate(2024, 1, 31), t) << 1 << QDateTime(QDate(2024, 2, 29), t);
        QTest::newRow("plain February") << QDateTime(QDate(2023, 1, 31), t) << 1 << QDateTime(QDate(2023, 2, 28), t);
        QTest::newRow("into next year") << QDateTime(QDate(2024, 11, 15), t) << 3
                                        << QDateTime(QDate(2025, 2, 15), t);
        QTest::newRow("two years") << QDateTime(QDate(2024, 3, 31), t) << 24 << QDateTime(QDate(2026, 3, 31), t);
    }
    void addingMonths()
    {
        QFETCH(QDateTime, from);
        QFETCH(int, months);
        QTEST(addFollowUpMonths(from, months), "expected");
    }

    void daysOff()
    {
        // Weekdays are numbered as QDate does, Monday being 1, so 5 is Friday. A date in openDates
        // overrides the weekly day off, and a date in offDates overrides both: 10 May is open,
        // while 17 May, also a Friday, is in both lists and stays closed.
        const DayOffSettings s = DayOffSettings::fromMap(ValueMap{
            {"weeklyOffDays", ValueList{5, 6.0}},
            {"offDates", ValueList{"2024-05-07", "2024-05-17"}},
            {"openDates", ValueList{"2024-05-10", "2024-05-17"}},
        });
        QVERIFY(s.isOff(QDate(2024, 5, 3))); // a Friday
        QVERIFY(s.isOff(QDate(2024, 5, 4))); // a Saturday, stored as 6.0
        QVERIFY(!s.isOff(QDate(2024, 5, 10))); // a Friday opened
        QVERIFY(s.isOff(QDate(2024, 5, 7))); // a Tuesday closed
        QVERIFY(s.isOff(QDate(2024, 5, 17))); // in both: closed
        QVERIFY(!s.isOff(QDate(2024, 5, 6)));
        // The year is padded to four digits, so 987 gives "0987".
        QCOMPARE(DayOffSettings::dateKey(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));

        const DayOffSettings none = DayOffSettings::fromMap({});
        // Seven days in a row cover every weekday, so no settings means no weekly day off at all.
        for (int d = 0; d < 7; ++d)
            QVERIFY(!none.isOff(QDate(2024, 5, 1).addDays(d)));
        QVERIFY(DayOffSettings::fromMap({{"weeklyOffDays", "5"}}).weeklyOffDays.isEmpty());
        // A number in the date list becomes its digits as text, without dashes, instead of
        // throwing as text does among the weekdays.
        QCOMPARE(DayOffSettings::fromMap({{"offDates", ValueList{20240507}}}).offDates.values(),
                 QList<QString>{"20240507"});
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DayOffSettings::fromMap({{"weeklyOffDays", ValueList{"5"}}}));
    }
};

ORVANE_TEST(ClinicDaySettingsTest)
#include "clinic_day_settings_test.moc"
