// The rules of the tooth views that are plain arithmetic or tables: the chart's cell size and scrolling,
// dentition by age, the kinds and turns of the illustration, the pickers' input and sizes, and which edits
// count as a change.
#include "l10n/locale_provider.h"
#include "models/procedure_details.h"
#include "models/tooth_chart.h"
#include "support/test_registry.h"
#include "tooth_test_support.h"
#include "utils/text_direction.h"
#include "widgets/teeth/dental_procedure_catalog.h"
#include "widgets/teeth/dental_tooth_picker.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/teeth/tooth_illustration.h"
#include "widgets/treatments/payment_reset_confirm.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QTest>

using models::Dentition;
using widgets::ToothChartWidget;
using widgets::ToothKind;

// Checks the tooth views' rules by calling static and free functions with small made-up inputs and
// comparing the answers; one test shows a real chart widget, and no database is used. Most rules
// come as a table of rows in a _data function, read by the test of the same name. The later tests
// build treatments with procedure() and then change the fields that matter to them. The two
// declarations here let Dentition and ToothKind stand as columns in those tables.
Q_DECLARE_METATYPE(Dentition)
Q_DECLARE_METATYPE(ToothKind)

using namespace toothtest;

namespace {

// The id is the code followed by the price, such as crown300, so two procedures in one list need
// to differ in one of them. The name equals the code, which is why labels further down show the
// code. Status is completed unless a test says otherwise.
models::Treatment procedure(const QString& code, double price, QList<int> teeth = {},
    models::TreatmentStatus status = models::TreatmentStatus::completed)
{
    models::Treatment t;
    t.id = code + QString::number(price);
    t.procedureCode = code;
    t.procedureName = code;
    t.price = price;
    t.toothNumbers = teeth;
    t.status = status;
    t.plannedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    return t;
}

} // namespace

class ToothGeometryTest : public QObject {
    Q_OBJECT

private slots:
    // Sixteen teeth have 51 of gaps and ten have 33. Width 600 gives (600 - 51) / 16 = 34.3125,
    // within bounds, so it fits exactly. Width 400 would give about 21.8, is raised to 32 and
    // needs 16 * 32 + 51 = 563, so it scrolls. Touch raises the lower bound to 44, and 1000 is
    // held at 46. Ten primary teeth at 400 get (400 - 33) / 10 = 36.7.
    void cellSize_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("touch");
        QTest::addColumn<double>("cell");
        QTest::addColumn<double>("content");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("600 fits exactly") << 600.0 << false << false << 34.3125 << 600.0 << false;
        QTest::newRow("400 at the lower bound") << 400.0 << false << false << 32.0 << 563.0 << true;
        QTest::newRow("touch 700") << 700.0 << false << true << 44.0 << 755.0 << true;
        QTest::newRow("1000 at the upper bound") << 1000.0 << false << false << 46.0 << 787.0 << false;
        QTest::newRow("primary 400") << 400.0 << true << false << 36.7 << 400.0 << false;
    }
    void cellSize()
    {
        QFETCH(double, width);
        QFETCH(bool, primary);
        QFETCH(bool, touch);
        QFETCH(double, cell);
        QFETCH(double, content);
        QFETCH(bool, scrolls);
        const int n = primary ? 10 : 16;
        const double s = ToothChartWidget::cellSize(width, n, touch);
        QVERIFY(qFuzzyCompare(s, cell));
        const double wide = n * s + ToothChartWidget::rowGaps(n);
        QVERIFY(qAbs(wide - content) < 1e-6);
        // The tolerance matters for rows that fit exactly: cells multiplied back may come out a
        // hair over the width, and that must not count as scrolling.
        QCOMPARE(wide > width + 1e-6, scrolls);
    }

    // The widget itself lays out by its width: it scrolls only when the rows do not fit.
    void chartWidgetScrollsOnlyWhenNarrow()
    {
        ToothChartWidget chart(english(), false);
        chart.resize(400, 200);
        chart.show();
        QCOMPARE(chart.cellSize(), 32.0);
        QVERIFY(chart.scrolls());
        QCOMPARE(chart.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        chart.resize(1000, 200);
        QCOMPARE(chart.cellSize(), 46.0);
        QVERIFY(!chart.scrolls());
        // At the upper bound the rows need 16 * 46 + 51 = 787, and the scroll area takes that
        // width instead of the full 1000.
        QCOMPARE(chart.scrollArea()->width(), 787);
    }

    // Birth dates are counted back from today, so the ages hold on whatever day the test runs. The
    // rows pin 5 as still primary, 12 as still both and 13 as permanent. A missing date and one in
    // the future are treated alike: both dentitions, with the choice offered.
    void dentitionByAge_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<Dentition>("dentition");
        QTest::addColumn<bool>("choice");
        const QDate today = QDate::currentDate();
        QTest::newRow("none") << QString() << Dentition::both << true;
        QTest::newRow("future") << today.addYears(1).toString(Qt::ISODate) << Dentition::both << true;
        QTest::newRow("4") << today.addYears(-4).toString(Qt::ISODate) << Dentition::primary << false;
        QTest::newRow("5") << today.addYears(-5).toString(Qt::ISODate) << Dentition::primary << false;
        QTest::newRow("8") << today.addYears(-8).toString(Qt::ISODate) << Dentition::both << true;
        QTest::newRow("12") << today.addYears(-12).toString(Qt::ISODate) << Dentition::both << true;
        QTest::newRow("13") << today.addYears(-13).toString(Qt::ISODate) << Dentition::permanent << false;
        QTest::newRow("30") << today.addYears(-30).toString(Qt::ISODate) << Dentition::permanent << false;
    }
    void dentitionByAge()
    {
        QFETCH(QString, birth);
        QFETCH(Dentition, dentition);
        QFETCH(bool, choice);
        // The table writes a missing date as an empty string; the function is given a real nullopt
        // for it.
        const std::optional<QString> dob = birth.isEmpty() ? std::nullopt : std::optional<QString>(birth);
        const std::optional<int> age = models::ToothChart::ageFromDateOfBirth(dob);
        QCOMPARE(models::ToothChart::dentitionForAge(age), dentition);
        QCOMPARE(models::ToothChart::canChooseDentition(age), choice);
    }

    // The first digit is the quadrant: 1, 2, 5 and 6 are upper, and 2, 3, 6 and 7 are mirrored, so
    // 36 is lower and mirrored while 46 is lower and not. The second digit gives the kind, but it
    // depends on the dentition: 14 is a premolar, while 54 is a molar because primary teeth have
    // no premolars.
    void toothKinds_data()
    {
        QTest::addColumn<int>("tooth");
        QTest::addColumn<ToothKind>("kind");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("16") << 16 << ToothKind::molar << true << false;
        QTest::newRow("26") << 26 << ToothKind::molar << true << true;
        QTest::newRow("36") << 36 << ToothKind::molar << false << true;
        QTest::newRow("46") << 46 << ToothKind::molar << false << false;
        QTest::newRow("55") << 55 << ToothKind::molar << true << false;
        QTest::newRow("54") << 54 << ToothKind::molar << true << false;
        QTest::newRow("14") << 14 << ToothKind::premolar << true << false;
        QTest::newRow("53") << 53 << ToothKind::canine << true << false;
        QTest::newRow("73") << 73 << ToothKind::canine << false << true;
        QTest::newRow("11") << 11 << ToothKind::incisor << true << false;
        QTest::newRow("62") << 62 << ToothKind::incisor << true << true;
    }
    void toothKinds()
    {
        QFETCH(int, tooth);
        QFETCH(ToothKind, kind);
        QFETCH(bool, upper);
        QFETCH(bool, mirrored);
        const widgets::ToothShape shape = widgets::toothShape(tooth);
        QCOMPARE(shape.kind, kind);
        QCOMPARE(shape.upper, upper);
        QCOMPARE(shape.mirrored, mirrored);
    }

    // toothOutline() sees the shape and not the number, so toothShape() has to carry whatever
    // makes 12 narrower than 11.
    void lateralIncisorIsNarrower()
    {
        const QRectF central = widgets::toothOutline(widgets::toothShape(11)).boundingRect();
        const QRectF lateral = widgets::toothOutline(widgets::toothShape(12)).boundingRect();
        QVERIFY(lateral.width() < central.width());
    }

    // A single digit is not yet a tooth, so a half-typed number selects nothing. Permanent
    // quadrants end at 8 and primary ones at 5, hence 19 and 56 are refused while 48, 55 and 85
    // are taken.
    void pickerInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("tooth"); // 0: none
        QTest::newRow("1") << "1" << 0;
        QTest::newRow("9") << "9" << 0;
        QTest::newRow("19") << "19" << 0;
        QTest::newRow("56") << "56" << 0;
        QTest::newRow("48") << "48" << 48;
        QTest::newRow("55") << "55" << 55;
        QTest::newRow("85") << "85" << 85;
        QTest::newRow("empty") << "" << 0;
    }
    void pickerInput()
    {
        QFETCH(QString, typed);
        QFETCH(int, tooth);
        QCOMPARE(widgets::DentalToothPicker::toothFromText(typed).value_or(0), tooth);
    }

    void fdiNumbersAreTheChartRows()
    {
        int count = 0;
        for (int n = 0; n < 100; ++n)
            count += ToothChartWidget::isChartTooth(n) ? 1 : 0;
        // Four quadrants of 8 permanent teeth and four of 5 primary teeth: 32 + 20 = 52.
        QCOMPARE(count, 52);
    }

    // The height is 0.7 of the window, kept from 180 to 540: 700 gives 490, 1000 would give 700
    // and is cut to 540, 200 would give 140 and is raised to 180. The keyboard is taken off before
    // the factor: (900 - 300) * 0.7 = 420.
    void dialogHeights_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("keyboard");
        QTest::addColumn<int>("height");
        QTest::newRow("700") << 700 << 0 << 490;
        QTest::newRow("1000") << 1000 << 0 << 540;
        QTest::newRow("200") << 200 << 0 << 180;
        QTest::newRow("keyboard") << 900 << 300 << 420;
    }
    void dialogHeights()
    {
        QFETCH(int, window);
        QFETCH(int, keyboard);
        QFETCH(int, height);
        QCOMPARE(widgets::QuickProcedurePicker::dialogHeight(window, keyboard), height);
    }

    // The widths 660 and 380 are the narrowest tried for three and two columns. Tiles are 108 high
    // with two or three columns and 92 with one, so the height follows from the column count and
    // not directly from the width.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("tile");
        QTest::newRow("700") << 700 << 3 << 108;
        QTest::newRow("660") << 660 << 3 << 108;
        QTest::newRow("500") << 500 << 2 << 108;
        QTest::newRow("380") << 380 << 2 << 108;
        QTest::newRow("300") << 300 << 1 << 92;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, tile);
        QCOMPARE(widgets::DentalProcedureCatalog::gridColumns(width), columns);
        QCOMPARE(widgets::DentalProcedureCatalog::tileHeight(columns), tile);
    }

    // The first column names an edit that the test makes to a copy of one treatment. Expected as
    // the same are differences in order, in blanks around notes, and in status or payment; a
    // change to any other field tried here counts.
    void sameDetails_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("teeth order") << "teethOrder" << true;
        QTest::newRow("surfaces order") << "surfacesOrder" << true;
        QTest::newRow("blanks around notes") << "notesBlanks" << true;
        QTest::newRow("none and empty notes") << "notesNone" << true;
        QTest::newRow("status and payment are not details") << "status" << true;
        QTest::newRow("price") << "price" << false;
        QTest::newRow("discount") << "discount" << false;
        QTest::newRow("code") << "code" << false;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("a tooth") << "tooth" << false;
        QTest::newRow("a surface") << "surface" << false;
        QTest::newRow("notes text") << "notes" << false;
    }
    void sameDetails()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        models::Treatment before = procedure(QStringLiteral("filling"), 12.5, { 36, 37 });
        before.surfaces = { QStringLiteral("M"), QStringLiteral("O") };
        before.notes = QStringLiteral("deep");
        // The copy starts out equal, and the row named "nothing" matches no branch and stays so. A
        // new row needs its own branch below, because a name without one would compare two equal
        // treatments.
        models::Treatment after = before;
        if (change == QLatin1String("teethOrder"))
            after.toothNumbers = { 37, 36 };
        else if (change == QLatin1String("surfacesOrder"))
            after.surfaces = { QStringLiteral("O"), QStringLiteral("M") };
        else if (change == QLatin1String("notesBlanks"))
            after.notes = QStringLiteral("  deep ");
        else if (change == QLatin1String("notesNone")) {
            // This is the one case that changes both sides: no notes at all against notes of two
            // blanks, which must count as equal.
            before.notes.reset();
            after.notes = QStringLiteral("  ");
        } else if (change == QLatin1String("status")) {
            after.status = models::TreatmentStatus::planned;
            after.paidAmount = 5;
        } else if (change == QLatin1String("price"))
            after.price = 13;
        else if (change == QLatin1String("discount"))
            after.discount = 1;
        else if (change == QLatin1String("code"))
            after.procedureCode = QStringLiteral("crown");
        else if (change == QLatin1String("name"))
            after.procedureName = QStringLiteral("Filling");
        else if (change == QLatin1String("tooth"))
            after.toothNumbers = { 36 };
        else if (change == QLatin1String("surface"))
            after.surfaces = { QStringLiteral("M") };
        else if (change == QLatin1String("notes"))
            after.notes = QStringLiteral("shallow");
        QCOMPARE(models::sameProcedureDetails(before, after), same);
    }

    // The plan's chart marks: done and planned teeth, labels and general procedures; cancelled ones add
    // nothing; the display chart carries a completed procedure's effect.
    void chartMarks()
    {
        // One procedure for each way of being marked: done at 36, planned at 16, cancelled at 26,
        // and a consultation with no teeth, which belongs to no tooth and must turn up in the
        // general list.
        const QList<models::Treatment> treatments {
            procedure(QStringLiteral("composite_filling"), 100, { 36 }),
            procedure(QStringLiteral("crown"), 300, { 16 }, models::TreatmentStatus::planned),
            procedure(QStringLiteral("root_canal"), 200, { 26 }, models::TreatmentStatus::cancelled),
            procedure(QStringLiteral("consultation"), 20),
        };
        const widgets::PlanChartMarks marks
            = widgets::TreatmentPlanPanel::chartMarks(english(), models::ToothChart(), treatments);
        QCOMPARE(marks.done, QSet<int> { 36 });
        QCOMPARE(marks.planned, QSet<int> { 16 });
        // A cancelled procedure leaves no label on its tooth, and the exact sets above already
        // rule out 26 as done or planned.
        QVERIFY(!marks.labels.contains(26));
        QCOMPARE(marks.labels.value(36), QStringList { QStringLiteral("composite_filling (Completed value)") });
        QCOMPARE(marks.labels.value(16), QStringList { QStringLiteral("crown (Planned value)") });
        QCOMPARE(marks.general.size(), 1);
        QCOMPARE(marks.general.first().procedureCode, QStringLiteral("consultation"));
        QVERIFY(!marks.chart.isEmpty());
        // The chart passed in was empty, so filled at 36 can come only from the completed
        // composite filling.
        QCOMPARE(marks.chart[36].status, models::ToothStatus::filled);
    }

    // Session mode keeps what belongs to the session: open procedures, those added here, and those of
    // the visit; outside it everything shows, cancelled included.
    void sessionListing()
    {
        // Here a is planned, b completed in another visit, c completed but named as added in this
        // session, d completed in visit v1, and e cancelled.
        models::Treatment planned = procedure(QStringLiteral("a"), 1, {}, models::TreatmentStatus::planned);
        models::Treatment earlier = procedure(QStringLiteral("b"), 2);
        earlier.visitId = QStringLiteral("v-old");
        models::Treatment touched = procedure(QStringLiteral("c"), 3);
        models::Treatment ofVisit = procedure(QStringLiteral("d"), 4);
        ofVisit.visitId = QStringLiteral("v1");
        models::Treatment cancelled = procedure(QStringLiteral("e"), 5, {}, models::TreatmentStatus::cancelled);
        const QList<models::Treatment> all { planned, earlier, touched, ofVisit, cancelled };
        // Just b is left out: it is completed, its id is not in the set and its visit is not v1.
        // The cancelled e stays although neither the set nor the visit covers it, and the kept
        // ones hold their order.
        const QList<models::Treatment> session
            = widgets::TreatmentPlanPanel::visibleOf(all, true, QSet<QString> { touched.id }, QStringLiteral("v1"));
        QStringList codes;
        for (const models::Treatment& t : session)
            codes << t.procedureCode;
        QCOMPARE(codes, (QStringList { "a", "c", "d", "e" }));
        QCOMPARE(widgets::TreatmentPlanPanel::visibleOf(all, false, {}, std::nullopt).size(), 5);
    }

    // What a revision takes back: every receipt touching the procedure, and the other procedures those
    // receipts paid, each with its share.
    void paymentResetImpact()
    {
        models::Treatment a = procedure(QStringLiteral("a"), 100);
        // The ids made by procedure() are replaced, since payments point at treatments by id.
        a.id = QStringLiteral("ta");
        models::Treatment b = procedure(QStringLiteral("b"), 100);
        b.id = QStringLiteral("tb");
        models::Payment both;
        both.id = QStringLiteral("p1");
        both.type = QStringLiteral("treatment");
        both.amount = 70;
        both.date = QStringLiteral("2026-03-02");
        // One receipt of 70 split in two: 40 for ta and 30 for tb. The id comes first and the
        // amount last; the fields between are left empty.
        both.allocations = { models::PaymentAllocation { QStringLiteral("ta"), {}, {}, {}, {}, 40 },
            models::PaymentAllocation { QStringLiteral("tb"), {}, {}, {}, {}, 30 } };
        models::Payment onlyA;
        onlyA.id = QStringLiteral("p2");
        onlyA.type = QStringLiteral("treatment");
        onlyA.amount = 10;
        // This receipt names its procedure directly and has no allocations, so both ways of
        // linking a payment to a treatment are covered.
        onlyA.treatmentId = QStringLiteral("ta");
        onlyA.date = QStringLiteral("2026-03-05");
        models::Payment onlyB = onlyA;
        onlyB.id = QStringLiteral("p3");
        onlyB.treatmentId = QStringLiteral("tb");
        const widgets::PaymentResetImpact impact
            = widgets::paymentResetImpact(QStringLiteral("ta"), { both, onlyA, onlyB }, { a, b });
        // Revising ta touches p1 and p2. Receipt p3 paid tb alone, so it stays out.
        QCOMPARE(impact.receipts.size(), 2);
        QCOMPARE(impact.owedAgain.size(), 1);
        QCOMPARE(impact.owedAgain.first().first.id, QStringLiteral("tb"));
        // The 30 is tb's share of p1. Neither the 10 it got from p3 nor the 40 that went to ta is
        // added, and ta itself is not listed as owed again.
        QCOMPARE(impact.owedAgain.first().second, 30.0);
        const QString text = widgets::paymentResetText(english(), impact, QStringLiteral("IQD"));
        // Days and amounts stay whole inside right-to-left text.
        using utils::isolatedLtr;
        const auto line = [](const char* day, const char* amount) {
            return isolatedLtr(QString::fromLatin1(day)) + QStringLiteral("  —  ")
                + isolatedLtr(QString::fromLatin1(amount));
        };
        // The text gives the receipt's whole amount, 70, not ta's share of 40, and turns the
        // stored 2026-03-02 into day, month, year.
        QVERIFY(text.contains(line("02/03/2026", "70 IQD")));
        QVERIFY(text.contains(line("05/03/2026", "10 IQD")));
        QVERIFY(text.contains(QStringLiteral("b  —  ") + isolatedLtr(QStringLiteral("30 IQD"))));
    }
};

ORVANE_TEST(ToothGeometryTest)
#include "tooth_geometry_test.moc"
