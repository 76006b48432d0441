/*
 * Drives the payment, total and finish-procedures dialogs through their widgets and compares what
 * each shows and returns with fixed English text and amounts. The helpers build a treatment or an
 * instalment plan, and the tests then type into the amount field, press Collect or Enter and read
 * result(). The clock is pinned before each test and released after it, because plan lateness is
 * measured against the current time. Tests with a _data partner run once per row. Tests that check
 * isVisible() call show() first, as a child of an unshown dialog is not visible.
 */
#include "l10n/locale_provider.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "utils/clock.h"
#include "utils/text_direction.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/money/collect_total_dialog.h"
#include "widgets/treatments/finish_procedures_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using widgets::CollectPaymentDialog;
using widgets::CollectTotalDialog;
using widgets::CollectTotalResult;
using widgets::FinishProceduresDialog;

// Lets addColumn and QFETCH carry an optional month count in a data row. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Builds a completed treatment whose outstanding sum is price less discount less paid: 1000, 200
// and 300 leave 500 to collect. Each one has the same id, so tests tell treatments apart by name
// and teeth, not by id.
models::Treatment procedure(double price, double discount, double paid, QList<int> teeth = {})
{
    models::Treatment t;
    t.id = QStringLiteral("t1");
    t.procedureName = QStringLiteral("Filling");
    t.price = price;
    t.discount = discount;
    t.paidAmount = paid;
    t.status = models::TreatmentStatus::completed;
    t.toothNumbers = teeth;
    return t;
}

// Replaces the field's content by real key events, as a person would. Selecting everything first
// matters because the dialogs open with an amount filled in, and typed digits would otherwise join
// it. An empty text sends no keys, so Backspace deletes the selection instead.
void typeAmount(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

} // namespace

class MoneyDialogsTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Every due date and lateness in this class is counted from this moment. Changing it also
    // changes the date expected in the "not due" row.
    const QDateTime m_now = QDateTime(QDate(2026, 4, 10), QTime(11, 0));

    const l10n::AppStrings& en() const { return m_locale.strings(); }

    // An open plan of 6 months with 2 paid, whose next instalment fell due `lateBy` ago (negative: ahead).
    models::InstallmentPlan planDue(qint64 lateBySeconds) const
    {
        models::InstallmentPlan plan = models::InstallmentPlan::create(6, 1800, m_now.addDays(-90), "IQD", "u");
        plan.monthsUsed = 2;
        // An instalment falls due 30 days after the last payment, so moving that payment moves the
        // due date. With -86400 the last payment was 29 days ago and the next is due tomorrow;
        // with 86400 it was 31 days ago and the plan is one day late.
        plan.lastPaymentAt = m_now.addSecs(-30 * 86400 - lateBySeconds);
        return plan;
    }

private slots:
    void initTestCase() { m_locale.setLocale(QStringLiteral("en")); }
    void init() { utils::Clock::setForTesting([this] { return m_now; }); }
    // The lambda set in init() holds this object's pointer, so it must not stay installed once the
    // tests are over.
    void cleanup() { utils::Clock::setForTesting({}); }

    void collectPaymentShowsTheProcedureAndTakesTheTypedAmount()
    {
        CollectPaymentDialog dialog(en(), true, "IQD", "Sara Ali", procedure(1000, 200, 300, {11, 21}));
        const QList<QPair<QString, QString>> expected{{"Total", "800 IQD"},
                                                      {"Discount", "200 IQD"},
                                                      {"Paid", "300 IQD"},
                                                      {"To collect", "500 IQD"}};
        auto shown = dialog.lines();
        // Amounts carry invisible direction marks, which would make them differ from the plain
        // text expected. The loop edits a local list, not the dialog.
        for (auto& line : shown)
            line.second = utils::withoutDirectionMarks(line.second);
        QCOMPARE(shown, expected);
        QCOMPARE(dialog.findChild<QLabel*>("collectProcedure")->text(), QStringLiteral("Filling  ·  Tooth 11, 21"));
        QCOMPARE(dialog.amountEdit()->text(), QStringLiteral("500"));
        QVERIFY(dialog.noteLabel()->isHidden());
        // 600 is above the 500 outstanding. That brings up the note with the sum really due, but
        // does not block collecting.
        typeAmount(dialog.amountEdit(), "600");
        QCOMPARE(utils::withoutDirectionMarks(dialog.noteLabel()->text()), QStringLiteral("To collect: 500 IQD"));
        QTest::mouseClick(dialog.collectButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), std::optional<double>(600)); // not capped: the caller records what it may
    }

    void collectPaymentWithoutEditingTakesTheOutstandingWhole()
    {
        // The second argument decides whether the amount may be edited. With false the field is
        // read-only and Enter collects the full 1000.
        CollectPaymentDialog dialog(en(), false, "IQD", "Sara Ali", procedure(1000, 0, 0));
        QVERIFY(dialog.amountEdit()->isReadOnly());
        QCOMPARE(dialog.noteLabel()->text(), QStringLiteral("Only the doctor can change the amount."));
        QCOMPARE(dialog.lines().size(), 2); // total and to-collect: no discount, nothing paid
        QTest::keyClick(dialog.amountEdit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), std::optional<double>(1000));

        // Price 1000 less 1000 paid leaves 0, and there is nothing to collect, so the button
        // starts disabled.
        CollectPaymentDialog settled(en(), false, "IQD", "Sara Ali", procedure(1000, 0, 1000));
        QVERIFY(!settled.collectButton()->isEnabled());
    }

    void amountFieldReadsOnlyPositiveNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("collects");
        QTest::addColumn<double>("amount");
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("zero") << "0" << false << 0.0;
        QTest::newRow("negative") << "-50" << false << 0.0;
        // Qt's number parsing accepts "inf" and "nan" as doubles. A test for greater than zero
        // stops nan but lets infinity through, so this row needs a finite check as well.
        QTest::newRow("infinite") << "inf" << false << 0.0;
        QTest::newRow("not a number") << "nan" << false << 0.0;
        QTest::newRow("spaces around") << " 250 " << true << 250.0;
        QTest::newRow("decimal") << "99.5" << true << 99.5;
    }
    void amountFieldReadsOnlyPositiveNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, collects);
        QFETCH(double, amount);
        CollectPaymentDialog single(en(), true, "IQD", "Sara Ali", procedure(1000, 0, 0));
        CollectTotalDialog total(en(), false, "IQD", "Sara Ali", std::nullopt, 1000);
        // Both dialogs get the same text, set whole so that spaces and letters arrive as written.
        // The accepted amounts, 250 and 99.5, lie below the 1000 due, so the cap of the total
        // dialog does not come into play and both must return the same number.
        single.amountEdit()->setText(typed);
        total.amountEdit()->setText(typed);
        QCOMPARE(single.collectButton()->isEnabled(), collects);
        QCOMPARE(total.collectButton()->isEnabled(), collects);
        // Enter does what the button does, and nothing at 0.
        QTest::keyClick(single.amountEdit(), Qt::Key_Return);
        QTest::keyClick(total.amountEdit(), Qt::Key_Return);
        // A failed QCOMPARE leaves the test function, so these two checks also guard the
        // dereferences below.
        QCOMPARE(single.result().has_value(), collects);
        QCOMPARE(total.result().has_value(), collects);
        if (collects) {
            QCOMPARE(*single.result(), amount);
            QCOMPARE(total.result()->amount, amount);
        }
    }

    void collectTotalSplitsWhatIsLeft_data()
    {
        QTest::addColumn<bool>("openPlan");
        QTest::addColumn<QString>("typed"); // empty: the pre-filled amount
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<int>("months"); // 0: leave the choice as it starts
        QTest::addColumn<QString>("prefilled");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("perMonth");
        QTest::addColumn<double>("amount");
        QTest::addColumn<std::optional<int>>("planMonths");
        QTest::addColumn<int>("monthsLeftAfter");

        // The total is 1200 in each row. Here 1200 less 500 leaves 700, and 700 over 7 months is
        // 100 a month. The last column stays 0 without an open plan.
        QTest::newRow("no plan, 500 over 7 months") << false << "500" << true << 7 << "1200" << "Remaining: 700 IQD"
                                                    << "100 IQD" << 500.0 << std::optional<int>(7) << 0;
        // With the choice left untouched a new plan starts at 2 months: 700 / 2 = 350.
        QTest::newRow("no plan, default 2 months") << false << "500" << true << 0 << "1200" << "Remaining: 700 IQD"
                                                   << "350 IQD" << 500.0 << std::optional<int>(2) << 0;
        QTest::newRow("no plan, switch off") << false << "500" << false << 0 << "1200" << "Remaining: 700 IQD"
                                             << "" << 500.0 << std::optional<int>() << 0;
        // Unlike the single-procedure dialog, this one caps the result: 1500 typed becomes 1200.
        // Nothing is left to split, so no plan months come back although the switch was set on.
        QTest::newRow("more than the total") << false << "1500" << true << 0 << "1200" << "To collect: 1,200 IQD"
                                             << "" << 1200.0 << std::optional<int>() << 0;
        // The plan has 6 months with 2 used, so 4 are left and 1200 / 4 = 300 is filled in. Paying
        // it leaves 900 over 3 months, again 300 each.
        QTest::newRow("open plan, one instalment") << true << "" << true << 0 << "300" << "Remaining: 900 IQD"
                                                   << "300 IQD" << 300.0 << std::optional<int>(3) << 3;
        // 600 covers two instalments of 300, so monthsLeftAfter is 4 - 2 = 2. The month choice
        // still stands at 3, which is why the monthly sum is 600 / 3 = 200.
        QTest::newRow("open plan, two instalments") << true << "600" << true << 0 << "300" << "Remaining: 600 IQD"
                                                    << "200 IQD" << 600.0 << std::optional<int>(3) << 2;
    }
    void collectTotalSplitsWhatIsLeft()
    {
        QFETCH(bool, openPlan);
        QFETCH(QString, typed);
        QFETCH(bool, switchOn);
        QFETCH(int, months);
        QFETCH(QString, prefilled);
        QFETCH(QString, note);
        QFETCH(QString, perMonth);
        QFETCH(double, amount);
        QFETCH(std::optional<int>, planMonths);
        QFETCH(int, monthsLeftAfter);

        const std::optional<models::InstallmentPlan> plan =
            openPlan ? std::optional(planDue(-86400)) : std::nullopt; // 6 months, 2 used, due tomorrow
        CollectTotalDialog dialog(en(), true, "IQD", "Sara Ali", plan, 1200);
        dialog.show();
        // These three checks describe the dialog as it opens, so they have to run before anything
        // is typed or switched.
        QCOMPARE(dialog.amountEdit()->text(), prefilled);
        QCOMPARE(dialog.monthlySwitch()->isChecked(), openPlan);
        QCOMPARE(dialog.monthsLabel()->text(), openPlan ? QStringLiteral("Months left") : QStringLiteral("Number of months"));
        if (!typed.isEmpty())
            typeAmount(dialog.amountEdit(), typed);
        dialog.monthlySwitch()->setChecked(switchOn);
        // The entry is looked up by the month count stored as its data, so the order of the list
        // does not matter.
        if (months > 0)
            dialog.monthsChoice()->setCurrentIndex(dialog.monthsChoice()->findData(months));
        QCOMPARE(utils::withoutDirectionMarks(dialog.noteLabel()->text()), note);
        QCOMPARE(dialog.monthsChoice()->isVisible(), !perMonth.isEmpty());
        if (!perMonth.isEmpty())
            QCOMPARE(utils::withoutDirectionMarks(dialog.perMonthLabel()->text()), perMonth);
        // The switch is offered just while part of the 1200 remains unpaid.
        QCOMPARE(dialog.monthlySwitch()->isVisible(), amount < 1200);
        QTest::mouseClick(dialog.collectButton(), Qt::LeftButton);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(dialog.result(), (std::optional<CollectTotalResult>(CollectTotalResult{amount, planMonths, monthsLeftAfter})));
    }

    // Typing keeps the dialog where the person is: the monthly rows coming and going never shrink it back.
    void collectTotalKeepsItsSizeWhileTyping()
    {
        CollectTotalDialog dialog(en(), true, "IQD", "Sara Ali", std::nullopt, 1200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        typeAmount(dialog.amountEdit(), "500");
        dialog.monthlySwitch()->setChecked(true);
        QVERIFY(dialog.monthsChoice()->isVisible());
        // Measured with the monthly rows showing, which is the larger layout. Taken earlier, it
        // would not reveal a dialog that shrinks when the rows go.
        const QSize opened = dialog.size();
        // 1200 leaves nothing to split and hides the monthly rows, while 5, 50 and 500 bring them
        // back. Growing is allowed, shrinking is not.
        for (const char* typed : { "1200", "5", "50", "500", "1200" }) {
            typeAmount(dialog.amountEdit(), QString::fromLatin1(typed));
            QVERIFY2(dialog.height() >= opened.height() && dialog.width() >= opened.width(), typed);
        }
    }

    // The Collect button stays under the pointer while the amount is typed: the remaining line and the monthly
    // switch that typing brings keep their room from the start, so a click aimed at Collect never ticks the switch.
    void collectButtonStaysWhileTyping()
    {
        CollectTotalDialog dialog(en(), true, "IQD", "Sara Ali", std::nullopt, 1200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The position is relative to the dialog, so a window manager moving the window does not
        // affect it.
        const auto place = [&dialog] { return dialog.collectButton()->mapTo(&dialog, QPoint(0, 0)); };
        const QPoint before = place();
        for (const char* typed : { "5", "500", "1200" }) {
            typeAmount(dialog.amountEdit(), QString::fromLatin1(typed));
            // Layout changes are posted as events. Without handling them here the button would be
            // measured at its old place and a jump would go unnoticed.
            QCoreApplication::processEvents();
            QCOMPARE(place(), before);
        }
        // The loop ended on the full total, so the switch is gone; 500 then brings it back. This
        // shows that it really comes and goes while the button stays put.
        QVERIFY(dialog.monthlySwitch()->isHidden());
        typeAmount(dialog.amountEdit(), QStringLiteral("500"));
        QVERIFY(dialog.monthlySwitch()->isVisible());
    }

    void collectTotalPaysOffAnOpenPlan()
    {
        CollectTotalDialog dialog(en(), true, "IQD", "Sara Ali", planDue(-86400), 1200);
        dialog.show();
        // Paying all 1200 ends the plan: the result has no plan months and 0 months left, even
        // though 4 were open.
        typeAmount(dialog.amountEdit(), "1200");
        QVERIFY(dialog.planFinishedLabel()->isVisible());
        QVERIFY(!dialog.monthlySwitch()->isVisible());
        QTest::mouseClick(dialog.collectButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), (std::optional<CollectTotalResult>(CollectTotalResult{1200, std::nullopt, 0})));
    }

    void collectTotalShowsHowLateThePlanIs_data()
    {
        QTest::addColumn<qint64>("lateBySeconds");
        QTest::addColumn<QString>("line");
        // The extra 600 seconds do not add a day; only whole days are named. Five hours late
        // therefore reads just "Due now", and exactly 86400 seconds counts as one day.
        QTest::newRow("three days late") << qint64(3 * 86400 + 600) << "Due now  ·  3 days late";
        QTest::newRow("one day late") << qint64(86400) << "Due now  ·  1 day late";
        QTest::newRow("hours late") << qint64(5 * 3600) << "Due now";
        QTest::newRow("not due") << qint64(-2 * 86400) << "Next payment: 12/04/2026";
    }
    void collectTotalShowsHowLateThePlanIs()
    {
        QFETCH(qint64, lateBySeconds);
        QFETCH(QString, line);
        CollectTotalDialog dialog(en(), false, "IQD", "Sara Ali", planDue(lateBySeconds), 1200);
        QVERIFY(dialog.planStatusLine());
        QCOMPARE(dialog.planStatusLine()->text(), line);
        QCOMPARE(dialog.findChild<QLabel*>("collectPlanLine") != nullptr, true);
        // Without the monthly section the open plan still carries its default months.
        QTest::keyClick(dialog.amountEdit(), Qt::Key_Return);
        // Four months are left and this payment uses one, so the plan goes on with 3.
        QCOMPARE(dialog.result()->planMonths, std::optional<int>(3));
    }

    void finishProceduresAnswersEachWay()
    {
        models::Treatment crown = procedure(100, 0, 0, {11, 21});
        crown.procedureName = QStringLiteral("Crown");
        const QList<models::Treatment> list{procedure(100, 0, 0), crown};
        FinishProceduresDialog shown(en(), list);
        QCOMPARE(shown.shownLines(), (QStringList{"Filling", "Crown  ·  Tooth 11, 21"}));

        // The action has to be registered before the dialog is shown, because the show call
        // returns only with the answer. All done gives true, not yet gives false, and closing the
        // window gives an empty optional, so callers can tell a refusal from no answer.
        const auto answer = [&](const std::function<void(FinishProceduresDialog*)>& action) {
            testing_support::onNextDialog<FinishProceduresDialog>(action);
            return widgets::showFinishProceduresDialog(nullptr, en(), list);
        };
        QCOMPARE(answer([](FinishProceduresDialog* d) { d->allDoneButton()->click(); }), std::optional<bool>(true));
        QCOMPARE(answer([](FinishProceduresDialog* d) { d->notYetButton()->click(); }), std::optional<bool>(false));
        QCOMPARE(answer([](FinishProceduresDialog* d) { d->close(); }), std::optional<bool>());
    }
};

// The class with Q_OBJECT is declared in this source file, so the .moc include below has to follow
// it to supply the generated meta-object code.
ORVANE_TEST(MoneyDialogsTest)
#include "money_dialogs_test.moc"
