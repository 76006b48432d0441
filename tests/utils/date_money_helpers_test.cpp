/*
 * Checks the helpers that read, store and show days, format money and plain numbers, detect or
 * isolate text direction, find the start of a week and sort records by day. Most cases are tables:
 * a slot ending in _data adds rows, and the slot of the same base name fetches one row's columns
 * by name and compares the helper's result with them. Screen order is tested by laying text out as
 * a right-to-left line and comparing cursor positions. Tests that change process-wide state, the
 * default locale or the time zone, put it back before they end.
 */
#include "support/test_registry.h"
#include "utils/chronological_order.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "utils/typed_date.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <ctime>

using namespace utils;

namespace {

// Runs the test body under a time zone with daylight saving, then restores the machine's zone.
class ScopedTimeZone {
public:
    // qgetenv gives an empty array both for an unset and for an empty variable, so m_had records
    // which it was. Both members are filled before the body overwrites TZ.
    explicit ScopedTimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone rules, so a changed TZ needs tzset to take
        // effect, here and in the destructor.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Writing back an empty TZ would not restore an unset one: unset means the system's zone.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Builds a time in whatever zone is local at the moment; without hour and minute it is midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// The layout's text as one right-to-left line, as a Kurdish or Arabic label draws it.
QTextLine rightToLeftLine(QTextLayout& layout)
{
    // A single line is created, and 1000 is wide enough for the short test strings to fit on it
    // unwrapped. The returned QTextLine points into the layout, so callers keep the layout in a
    // named variable for as long as they use the line.
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    return line;
}

} // namespace

// QTest doesn't run a _data slot as a test of its own: it calls it to fill the table, then runs
// the matching slot once per row. A failing QCOMPARE or QVERIFY returns from the slot at once, so
// anything that must be undone has to happen before it or in a destructor.
class DateMoneyHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void dayAndTimeFormats()
    {
        // Day 3 and month 5 differ and both need a leading zero, so swapped or unpadded fields
        // show up.
        const QDateTime t = local(2024, 5, 3, 14, 5);
        QCOMPARE(storedDay(t), QStringLiteral("2024-05-03"));
        QCOMPARE(showDay(t), QStringLiteral("03/05/2024"));
        QCOMPARE(showDayMonth(t), QStringLiteral("03/05"));
        QCOMPARE(showTime(t), QStringLiteral("14:05"));
        QCOMPARE(showDayTime(t), QStringLiteral("03/05/2024  14:05"));
    }

    void westernDigitsWhateverTheDefaultLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Iraq));
        const QString day = showDay(local(2024, 5, 3));
        const QString money = formatMoneyAmount(1234567);
        // Restored before the comparisons, because a failed QCOMPARE returns early and would leave
        // the Arabic default to the tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(day, QStringLiteral("03/05/2024"));
        QCOMPARE(money, QStringLiteral("1,234,567"));
    }

    // A typed day is read in the shown form, year first, or in Arabic-Indic digits; anything else is refused.
    void handTypedDays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("day");
        // The kind travels as an int, which QTest can store in a column and print on failure
        // without further setup.
        const auto day = int(TypedDay::Kind::day);
        const auto refused = int(TypedDay::Kind::unreadable);
        const QDate birth(1988, 3, 15);
        QTest::newRow("shown form") << "15/03/1988" << day << birth;
        QTest::newRow("single digits, blanks") << " 5/3/1988 " << day << QDate(1988, 3, 5);
        QTest::newRow("dashes") << "15-03-1988" << day << birth;
        QTest::newRow("dots") << "15.03.1988" << day << birth;
        QTest::newRow("year first") << "1988-03-15" << day << birth;
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٥/٠٣/١٩٨٨") << day << birth;
        QTest::newRow("Extended Arabic-Indic digits") << QString::fromUtf8("۱۵/۰۳/۱۹۸۸") << day << birth;
        QTest::newRow("leap day") << "29/02/2024" << day << QDate(2024, 2, 29);
        QTest::newRow("no such day") << "31/02/2024" << refused << QDate();
        // Month 15 doesn't exist, and the reader refuses the text rather than swapping the fields
        // to get 15 March.
        QTest::newRow("month first is no day") << "03/15/1988" << refused << QDate();
        QTest::newRow("two-digit year") << "15/03/88" << refused << QDate();
        QTest::newRow("mixed separators") << "15/03-1988" << refused << QDate();
        QTest::newRow("words") << "next spring" << refused << QDate();
        // Blank input has a kind of its own, apart from unreadable text, though both come with a
        // null day.
        QTest::newRow("blanks") << "   " << int(TypedDay::Kind::empty) << QDate();
    }
    void handTypedDays()
    {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QDate, day);
        const TypedDay read = readTypedDay(typed);
        QCOMPARE(int(read.kind), kind);
        QCOMPARE(read.day, day);
    }

    void storedAndShownDays_data()
    {
        // Text that reads as a real day is reshown day first; other text comes back as it stands,
        // including 2024-02-31 and the blanks around a free note. Blanks alone become an empty
        // string.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("day key with blanks") << " 2024-05-03 " << "03/05/2024";
        QTest::newRow("date-time") << "2024-05-03T10:00:00" << "03/05/2024";
        QTest::newRow("month name") << "May" << "May";
        QTest::newRow("free note kept untrimmed") << " next spring " << " next spring ";
        QTest::newRow("impossible day") << "2024-02-31" << "2024-02-31";
        QTest::newRow("blanks") << "   " << "";
    }
    void storedAndShownDays()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(showStoredDay(text), shown);
    }

    void storedDayMonthAndNone()
    {
        QCOMPARE(showStoredDay(std::nullopt), QString());
        QCOMPARE(showStoredDayMonth(QStringLiteral(" 2024-05-03")), QStringLiteral("03/05"));
        QCOMPARE(showStoredDayMonth(QStringLiteral("soon")), QStringLiteral("soon"));
    }

    void typedDays_data()
    {
        // Covers a stricter reader than handTypedDays does: 1/2/2024 and Arabic-Indic digits give
        // no day here. What can't be read is still stored, as trimmed text, so " 05/03/2024x " is
        // kept as "05/03/2024x".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("day"); // "" = no day read
        QTest::addColumn<QString>("stored"); // "<none>" = nothing
        QTest::newRow("shown form") << "05/03/2024" << "2024-03-05" << "2024-03-05";
        QTest::newRow("31 February") << "31/02/2024" << "" << "31/02/2024";
        QTest::newRow("day key through ISO") << "2024-03-05" << "2024-03-05" << "2024-03-05";
        QTest::newRow("trailing text") << " 05/03/2024x " << "" << "05/03/2024x";
        QTest::newRow("one-digit day and month") << "1/2/2024" << "" << "1/2/2024";
        QTest::newRow("two-digit year") << "05/03/24" << "" << "05/03/24";
        QTest::newRow("digits of another script") << QStringLiteral("٠٥/٠٣/٢٠٢٤") << "" << QStringLiteral("٠٥/٠٣/٢٠٢٤");
        QTest::newRow("blanks") << "  " << "" << "<none>";
    }
    void typedDays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, day);
        QFETCH(QString, stored);
        const auto read = readShownDay(typed);
        QCOMPARE(read ? storedDay(*read) : QString(), day);
        QCOMPARE(storedDayFromShown(typed).value_or(QStringLiteral("<none>")), stored);
    }

    void isoOffsetsAreInstants()
    {
        const auto utc = parseIsoDateTime(QStringLiteral("2024-05-03T10:00:00Z"));
        QVERIFY(utc);
        QCOMPARE(utc->toUTC(), QDateTime(QDate(2024, 5, 3), QTime(10, 0), Qt::UTC));
        // 13:00 at three hours ahead of UTC is 10:00 UTC, the same instant as the Z form above.
        const auto plus = parseIsoDateTime(QStringLiteral("2024-05-03T13:00:00+03:00"));
        QCOMPARE(plus->toUTC(), utc->toUTC());
        QVERIFY(!parseIsoDateTime(QStringLiteral("2024-05-03T25:00")));
    }

    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        // Amounts are rounded to whole units before grouping: 1234567.5 becomes 1,234,568. Halves
        // go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3, while -0.4 gives a
        // plain 0 without a minus sign.
        QTest::newRow("decimals dropped") << 1500.4 << "1,500 IQD";
        QTest::newRow("half away from zero") << 2.5 << "3 IQD";
        QTest::newRow("negative half") << -2.5 << "-3 IQD";
        QTest::newRow("negative") << -1500.0 << "-1,500 IQD";
        QTest::newRow("no separator") << 999.0 << "999 IQD";
        QTest::newRow("millions") << 1234567.5 << "1,234,568 IQD";
        QTest::newRow("small negative rounds to zero") << -0.4 << "0 IQD";
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        const QString formatted = formatCurrencyAmount(amount, QStringLiteral("IQD"));
        // The formatted text may carry invisible direction marks. They are stripped for this
        // comparison only; the layout below uses the text with them, since they affect the drawn
        // order.
        QCOMPARE(withoutDirectionMarks(formatted), text);
        // Inside a Sorani sentence the digits still come before the currency: "ماوە: 1,500 IQD", not
        // "ماوە: IQD 1,500".
        const QString line = QString::fromUtf8("ماوە: ") + formatted;
        QTextLayout layout(line, QFont());
        const QTextLine shown = rightToLeftLine(layout);
        // The Sorani prefix holds no Western digits, so the first match belongs to the amount; for
        // "-1,500 IQD" it is the 1, not the minus. A smaller x means further left.
        const int digits = int(line.indexOf(QRegularExpression(QStringLiteral("[0-9]"))));
        QVERIFY(shown.cursorToX(digits) < shown.cursorToX(line.indexOf(QStringLiteral("IQD"))));
    }

    // What an edit field shows of a stored number: exactly that number, so an unchanged save writes it back.
    void plainNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2.0 << "2";
        QTest::newRow("half") << 2.5 << "2.5";
        QTest::newRow("cents stay") << 12.25 << "12.25";
        QTest::newRow("no group separator") << 1500000.0 << "1500000";
        QTest::newRow("no exponent for small") << 0.0001 << "0.0001";
        QTest::newRow("no exponent for large") << 1e16 << "10000000000000000";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -3.5 << "-3.5";
        // 0.1 + 0.2 is not the same double as 0.3. Its shortest text that reads back to the same
        // value needs all 17 digits; "0.3" would change the number on save.
        QTest::newRow("shortest, not 0.30000000000000004") << (0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("not a number") << std::nan("") << "0";
    }
    void plainNumbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(utils::plainNumberText(value), text);
        // NaN is shown as "0" and can't be read back, so it is left out. QCOMPARE on doubles
        // tolerates tiny differences, so the text comparison above is what pins the exact digits.
        if (std::isfinite(value))
            QCOMPARE(text.toDouble(), value);
    }

    void weekStartsOnSaturday_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("start");
        // 4 May 2024 is a Saturday and so starts its own week; Friday 10 May is the last day of
        // that week, six days on.
        QTest::newRow("saturday afternoon") << local(2024, 5, 4, 15, 30) << local(2024, 5, 4);
        QTest::newRow("friday") << local(2024, 5, 10, 9) << local(2024, 5, 4);
        QTest::newRow("sunday") << local(2024, 5, 5, 23, 59) << local(2024, 5, 4);
        // Weeks that cross a daylight-saving change (Europe/Berlin: 31 March and 27 October 2024).
        QTest::newRow("after spring change") << local(2024, 4, 5, 10) << local(2024, 3, 30);
        QTest::newRow("after autumn change") << local(2024, 11, 1, 0, 30) << local(2024, 10, 26);
    }
    void weekStartsOnSaturday()
    {
        ScopedTimeZone zone("Europe/Berlin");
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, start);
        // Rebuild both under the zone so that they are local times of it.
        const QDateTime got = startOfWeek(QDateTime(date.date(), date.time()));
        // The expected start was built before the zone changed, so only its calendar date is
        // compared, not the instant.
        QCOMPARE(got.date(), start.date());
        QCOMPARE(got.time(), QTime(0, 0));
    }

    void followUpMonthsClampToMonthEnd()
    {
        // 31 January plus one month stops at 29 February, the last day of a leap-year February,
        // and keeps 09:15. The next case does the same across a year's end.
        QCOMPARE(addFollowUpMonths(local(2024, 1, 31, 9, 15), 1), local(2024, 2, 29, 9, 15));
        QCOMPARE(addFollowUpMonths(local(2023, 12, 31, 9, 15), 2), local(2024, 2, 29, 9, 15));
        QCOMPARE(addFollowUpMonths(local(2024, 5, 15), 12), local(2025, 5, 15));
    }

    void textDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("any");
        // Digits, punctuation and emoji have no direction of their own, so the first real letter
        // decides "starts"; "any" is true when a right-to-left letter occurs anywhere.
        QTest::newRow("digits then Arabic") << QString::fromUtf8("12 مريض") << true << true;
        QTest::newRow("Latin abbreviation then Arabic") << QString::fromUtf8("CBC فحص") << false << true;
        QTest::newRow("digits and punctuation") << "12-05, (3)" << false << false;
        QTest::newRow("Latin then Kurdish") << QString::fromUtf8("Hemin هێمن") << false << true;
        QTest::newRow("emoji then Arabic") << QString::fromUtf8("😀 نص") << true << true;
        // U+FEFB is an Arabic ligature encoded far from the basic Arabic block, so a test of that
        // block alone would miss it.
        QTest::newRow("presentation form") << QString::fromUtf8("\uFEFB") << true << true;
        // U+060C lies in the Arabic block but is only a separator, so it must not turn a Latin
        // list right-to-left.
        QTest::newRow("Latin list joined with the Arabic comma")
            << QString::fromUtf8("65,000 IQD   (Visit: 25,000 IQD\u060C  Procedure: 40,000 IQD)") << false << false;
        QTest::newRow("Arabic list") << QString::fromUtf8("زيارة\u060C  إجراء") << true << true;
        QTest::newRow("null") << QString() << false << false;
    }
    void textDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, starts);
        QFETCH(bool, any);
        QCOMPARE(startsRtl(text), starts);
        QCOMPARE(isRtlText(text), any);
    }

    // A short code keeps its own order inside a right-to-left line, alone or after Arabic-script text.
    void isolatedCodesKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("code");
        // Signs such as + and - take the direction of the line around them: a bare "O+" in a
        // right-to-left line would be drawn with the plus on the left, and the two groups of "+964
        // 770" would swap.
        QTest::newRow("blood group alone") << QString() << "O+";
        QTest::newRow("blood group after Sorani") << QString::fromUtf8("گرووپی خوێن: ") << "AB-";
        QTest::newRow("file number") << QString() << "#12";
        QTest::newRow("phone after Arabic") << QString::fromUtf8("الهاتف ") << "+964 770";
    }
    void isolatedCodesKeepTheirOrder()
    {
        QFETCH(QString, before);
        QFETCH(QString, code);
        const QString isolated = isolatedLtr(code);
        QCOMPARE(withoutDirectionMarks(before + isolated), before + code);
        const QString line = before + isolated;
        QTextLayout layout(line, QFont());
        const QTextLine shown = rightToLeftLine(layout);
        // The prefix and the direction marks shift the code, so its position is looked up in the
        // finished line.
        const int start = line.indexOf(code);
        // Each character must lie left of the next one: for "AB-" that is A before B, then B
        // before the minus.
        for (int i = start; i + 1 < start + code.size(); ++i)
            QVERIFY2(shown.cursorToX(i) < shown.cursorToX(i + 1),
                     qPrintable(QStringLiteral("%1 is drawn before %2").arg(line.at(i + 1), line.at(i))));
    }

    void chronologicalOrder()
    {
        struct Rec {
            QString day;
            QDateTime created;
            QString name;
        };
        // The input is in neither expected order. Two records share 3 May, so their creation
        // times, 09:00 and 11:00, must decide between them. The undated one belongs where its
        // creation time, 3 May at 12:00, puts it: after both.
        const QList<Rec> recs{{"2024-05-02", local(2024, 5, 2, 8), "day before"},
                              {"2024-05-03", local(2024, 5, 3, 9), "early"},
                              {"not a day", local(2024, 5, 3, 12), "undated noon"},
                              {"2024-05-03", local(2024, 5, 3, 11), "late"}};
        // Each name is unique, so the list of names alone identifies the order.
        auto names = [](const QList<Rec>& list) {
            QStringList out;
            for (const Rec& r : list)
                out << r.name;
            return out;
        };
        // The sort reads a record's day text and creation time through these two functions, so it
        // needs no knowledge of Rec.
        auto day = [](const Rec& r) { return r.day; };
        auto created = [](const Rec& r) { return r.created; };
        QCOMPARE(names(sortedChronologically(recs, day, created, ChronologicalOrder::newestFirst)),
                 QStringList({"undated noon", "late", "early", "day before"}));
        QCOMPARE(names(sortedChronologically(recs, day, created, ChronologicalOrder::oldestFirst)),
                 QStringList({"day before", "early", "late", "undated noon"}));
        QCOMPARE(names(recs).first(), QStringLiteral("day before")); // input untouched
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, moc's output is included below it; without
// that the class would lack the meta-object through which QTest finds its slots.
ORVANE_TEST(DateMoneyHelpersTest)
#include "date_money_helpers_test.moc"
