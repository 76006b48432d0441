// The dialogs and boxes of the tooth Parts, driven as a person would: the tooth picker, the procedure
// picker, the add or edit procedure dialog, the past procedures sheet and the patient alerts.
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "tooth_test_support.h"
#include "utils/text_direction.h"
#include "widgets/bottom_sheet.h"
#include "widgets/teeth/dental_patient_alerts.h"
#include "widgets/teeth/dental_procedure_catalog.h"
#include "widgets/teeth/dental_tooth_picker.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <qcorotimer.h>

using namespace toothtest;

namespace {

// Without an Arabic name nameAr stays unset, which is not the same as an empty name.
models::DentalProcedure entry(
    const QString& code, const QString& name, double price, std::optional<QString> arabic = std::nullopt)
{
    models::DentalProcedure p;
    p.code = code;
    p.name = name;
    p.defaultPrice = price;
    p.nameAr = arabic;
    return p;
}

} // namespace

class PickersTest : public QObject {
    Q_OBJECT

private slots:
    // The vertical is global, and several tests switch it to dental. This runs after failed tests
    // as well, so the next one starts in medical.
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    void toothPickerStart_data()
    {
        QTest::addColumn<int>("initial"); // 0: none
        QTest::addColumn<int>("age"); // -1: no birth date
        QTest::addColumn<bool>("child");
        QTest::addColumn<bool>("saveEnabled");
        // A given tooth outranks the age: 65 is a child tooth, so the child chart opens although
        // the patient is 30, and saving is possible at once. The other rows have no tooth, so the
        // age picks the chart and saving waits for a choice.
        QTest::newRow("tooth 65") << 65 << 30 << true << true;
        QTest::newRow("aged 4") << 0 << 4 << true << false;
        QTest::newRow("aged 8") << 0 << 8 << false << false;
        QTest::newRow("no birth date") << 0 << -1 << false << false;
    }
    void toothPickerStart()
    {
        QFETCH(int, initial);
        QFETCH(int, age);
        QFETCH(bool, child);
        QFETCH(bool, saveEnabled);
        // Turns the 0 and -1 of the table into empty optionals, because the picker tells a missing
        // tooth or birth date from a number.
        const std::optional<int> tooth = initial ? std::optional<int>(initial) : std::nullopt;
        const std::optional<QString> dob = age >= 0 ? std::optional<QString>(birthAged(age)) : std::nullopt;
        widgets::DentalToothPicker picker(strings(), tooth, dob);
        QCOMPARE(picker.childChip()->isChecked(), child);
        QCOMPARE(picker.adultChip()->isChecked(), !child);
        QCOMPARE(picker.saveButton()->isEnabled(), saveEnabled);
        // The chart itself must agree with the chips; a chip could be checked while the wrong
        // teeth are drawn.
        QCOMPARE(picker.chart()->primary(), child);
    }

    void toothPickerTyping()
    {
        widgets::DentalToothPicker picker(strings(), std::nullopt, std::nullopt);
        QTest::keyClicks(picker.numberField(), QStringLiteral("1a"));
        QCOMPARE(picker.numberField()->text(), QStringLiteral("1")); // letters refused
        // A single digit is not yet a tooth number, so saving stays off until the second digit.
        QVERIFY(!picker.saveButton()->isEnabled());
        QTest::keyClick(picker.numberField(), Qt::Key_Return); // Enter with no tooth does nothing
        QVERIFY(!picker.result());
        // The number drives the chart: 55 is a child tooth and switches to the child teeth, and 16
        // below switches back.
        picker.numberField()->setText(QStringLiteral("55"));
        QVERIFY(picker.showsPrimary());
        QVERIFY(picker.saveButton()->isEnabled());
        picker.numberField()->setText(QStringLiteral("16"));
        QVERIFY(!picker.showsPrimary());
        // The chip changes the chart alone. The result is still tooth 16, although the child teeth
        // are showing when Enter is pressed.
        picker.childChip()->click(); // the typed number stays
        QVERIFY(picker.chart()->primary());
        QTest::keyClick(picker.numberField(), Qt::Key_Return);
        QVERIFY(picker.result());
        QCOMPARE(picker.result()->tooth, std::optional<int>(16));

        widgets::DentalToothPicker none(strings(), 21, std::nullopt);
        none.noToothButton()->click();
        // Two levels of empty: no result means that nothing was decided, while a result without a
        // tooth is the deliberate answer "no tooth". Here that answer discards the 21 the picker
        // started with.
        QVERIFY(none.result());
        QVERIFY(!none.result()->tooth);
    }

    void toothPickerTap()
    {
        Vertical::setCurrent(AppVertical::dental);
        widgets::DentalToothPicker picker(strings(), std::nullopt, birthAged(30));
        // Sends the chart's signal directly, so the test does not depend on where tooth 36 is
        // drawn.
        emit picker.chart()->toothTapped(36);
        QCOMPARE(picker.numberField()->text(), QStringLiteral("36"));
        QCOMPARE(picker.chart()->toothText(36), QStringLiteral("Tooth 36"));
    }

    void procedureFilter()
    {
        const QList<models::DentalProcedure> list { entry("a", "Composite filling", 50000, QStringLiteral("حشوة")),
            entry("b", "Scaling", 0), entry("c", "Crown", 200000) };
        using widgets::QuickProcedurePicker;
        // The search is trimmed and ignores case: "  FILL " becomes "fill", which occurs in
        // Composite filling but not in Scaling or Crown.
        QCOMPARE(QuickProcedurePicker::filtered(list, QStringLiteral("  FILL "), strings()).size(), 1);
        // Arabic interface: the base name matches although the Arabic one does not.
        QCOMPARE(QuickProcedurePicker::filtered(list, QStringLiteral("composite"), strings("ar")).size(), 1);
        QCOMPARE(QuickProcedurePicker::filtered(list, QStringLiteral("حشو"), strings("ar")).size(), 1);
        // An empty search keeps the whole list, entries with price 0 included.
        QCOMPARE(QuickProcedurePicker::filtered(list, QString(), strings()).size(), 3);

        // The last field decides whether the target is named: with true it is the tooth, or the
        // word for general when there is none; with false the text is empty.
        QuickProcedurePicker dialog(strings(), { list, QStringLiteral("IQD"), 36, true });
        QCOMPARE(dialog.targetText(), QStringLiteral("Tooth 36"));
        QuickProcedurePicker general(strings(), { list, QStringLiteral("IQD"), std::nullopt, true });
        QCOMPARE(general.targetText(), strings().general());
        QuickProcedurePicker sheet(strings(), { list, QStringLiteral("IQD"), std::nullopt, false });
        QVERIFY(sheet.targetText().isEmpty());
        sheet.searchField()->setText(QStringLiteral("zzz"));
        // The picker is not shown in this test, so isVisible would be false for its children.
        // isVisibleTo tells whether the text would appear if the picker were shown.
        QVERIFY(sheet.emptyText()->isVisibleTo(&sheet));
        QCOMPARE(sheet.emptyText()->text(), strings().noProcedures());
        // Clearing the search brings the rows back; without it there would be no row 1 to choose.
        sheet.searchField()->clear();
        sheet.choose(1);
        QCOMPARE(sheet.chosen()->code, QStringLiteral("b"));
    }

    // From the keys alone: Down walks the procedures while the typing stays in the search, the one reached is
    // drawn marked, and Enter takes it.
    void procedurePickerFromTheKeys()
    {
        const QList<models::DentalProcedure> list { entry("a", "Filling", 50000), entry("b", "Crown", 200000),
            entry("c", "Scaling", 0) };
        widgets::QuickProcedurePicker picker(strings(), { list, QStringLiteral("IQD"), 36, true });
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Focus needs a shown window, hence the wait before it.
        picker.searchField()->setFocus();
        QSignalSpy picked(&picker, &widgets::QuickProcedurePicker::picked);
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        auto* rows = picker.findChild<QListView*>(QStringLiteral("procedureList"));
        QVERIFY(rows);
        // Two presses end on row 1, so the first one lands on row 0 and no row counts as reached
        // before it. The keys go to the search field, which must hand them on to the list without
        // giving up the focus.
        QCOMPARE(rows->selectionModel()->selectedRows(), QModelIndexList { rows->model()->index(1, 0) });
        QVERIFY(picker.searchField()->hasFocus());
        QTest::keyClick(picker.searchField(), Qt::Key_Return);
        // One Enter must report one choice; handling the key both in the field and in the dialog
        // would count two.
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picker.chosen()->code, QStringLiteral("b"));
    }

    // The sheet rises over the lower 60 % of the window, the dialog stands centred at its clamped height;
    // a chosen row closes either with its procedure.
    void pickerForms()
    {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        const QList<models::DentalProcedure> list { entry("a", "Filling", 50000), entry("b", "Crown", 200000) };
        QRect sheetGeometry;
        // Must be installed before the sheet is opened, because the call that opens it returns
        // only when it has closed. The handler therefore has to close whatever dialog it gets: an
        // unexpected one is rejected, so the test fails instead of hanging.
        testing_support::onNextDialog<QDialog>([&sheetGeometry](QDialog* sheet) {
            if (!qobject_cast<widgets::BottomSheet*>(sheet))
                return sheet->reject();
            // Read while the sheet is open; after the call returns there is no sheet left to
            // measure.
            sheetGeometry = sheet->geometry();
            sheet->findChild<widgets::QuickProcedurePicker*>()->choose(1);
        });
        const std::optional<models::DentalProcedure> chosen
            = widgets::showQuickProcedureSheet(&window, strings(), list, QStringLiteral("IQD"));
        QVERIFY(chosen);
        QCOMPARE(chosen->code, QStringLiteral("b"));
        // 60 percent of the window's 800 pixels is 480.
        QCOMPARE(sheetGeometry.height(), 480);
        QCOMPARE(sheetGeometry.bottom(), window.geometry().bottom());

        QSize dialogSize;
        QString target;
        testing_support::onNextDialog<QDialog>([&dialogSize, &target](QDialog* dialog) {
            dialogSize = dialog->size();
            target = dialog->findChild<widgets::QuickProcedurePicker*>()->targetText();
            dialog->reject();
        });
        // Rejecting the dialog gives an empty result, so no procedure may come back although the
        // list was offered.
        QVERIFY(!widgets::showQuickProcedureDialog(&window, strings(), list, QStringLiteral("IQD"), 36));
        QCOMPARE(dialogSize, QSize(520, 540));
        QCOMPARE(target, QStringLiteral("Tooth 36"));
    }

    void addDialogPrices()
    {
        const QList<models::DentalProcedure> list { entry("a", "Filling", 50000), entry("b", "Crown", 200000) };
        // The last field is empty, which means adding; addDialogEditing passes a stored treatment
        // there. Nothing is chosen yet, so saving is off.
        widgets::AddTreatmentDialog dialog(
            strings(), { list, {}, QStringLiteral("IQD"), std::nullopt, "p1", std::nullopt });
        QVERIFY(!dialog.saveButton()->isEnabled());
        dialog.pickProcedure(list[0]);
        QCOMPARE(dialog.priceField()->text(), QStringLiteral("50000"));
        dialog.pickProcedure(list[1]); // still the first one's default: replaced
        QCOMPARE(dialog.priceField()->text(), QStringLiteral("200000"));
        dialog.priceField()->setText(QStringLiteral("180000"));
        dialog.pickProcedure(list[0]); // typed by hand: kept
        QCOMPARE(dialog.priceField()->text(), QStringLiteral("180000"));
        dialog.discountField()->setText(QStringLiteral("200000"));
        // The discount of 200000 exceeds the price of 180000. The difference would be -20000, but
        // the line stops at 0. The amount is isolated as left-to-right text so that it keeps its
        // order inside right-to-left lines.
        QCOMPARE(dialog.netLine()->text(), QStringLiteral("Total: ") + utils::isolatedLtr(QStringLiteral("0 IQD")));
        dialog.priceField()->setText(QStringLiteral("1,000"));
        // The comma is read as a thousands separator, so "1,000" is 1000 and not 1.
        QCOMPARE(widgets::AddTreatmentDialog::typedAmount(dialog.priceField()->text()), 1000.0);
        dialog.priceField()->setText(QStringLiteral("-5"));
        QVERIFY(!dialog.saveButton()->isEnabled());
        // The refusal has to name the unit price, so that the user knows which of the two amounts
        // to correct.
        QVERIFY(dialog.amountRefusal().contains(strings().unitPrice()));
        dialog.priceField()->setText(QStringLiteral("100"));
        // The discount is still 200000 against a price of 100, so a discount above the price does
        // not block saving; it is also returned unchanged below.
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.notesField()->setPlainText(QStringLiteral("   "));
        const std::optional<models::Treatment> built = dialog.built();
        QVERIFY(built);
        QCOMPARE(built->procedureName, QStringLiteral("Filling"));
        QCOMPARE(built->discount, 200000.0);
        // Notes of blanks alone count as none when adding. The procedure is Filling because
        // list[0] was the last one picked.
        QVERIFY(!built->notes);
        QCOMPARE(built->status, models::TreatmentStatus::planned);
    }

    // Editing shows stored amounts exactly, keeps a code no longer offered, and returns sorted teeth.
    void addDialogEditing()
    {
        Vertical::setCurrent(AppVertical::dental);
        models::Treatment stored;
        stored.id = QStringLiteral("t1");
        stored.procedureCode = QStringLiteral("gone");
        stored.procedureName = QStringLiteral("Old procedure");
        stored.price = 12.5;
        // Deliberately out of order, to show that the result is sorted.
        stored.toothNumbers = { 46, 16 };
        stored.notes = QStringLiteral("note");
        // Both lists are empty, so the stored procedure can come only from the treatment itself.
        widgets::AddTreatmentDialog dialog(strings(), { {}, {}, QStringLiteral("IQD"), birthAged(4), "p1", stored });
        QCOMPARE(dialog.priceField()->text(), QStringLiteral("12.5"));
        // The stored treatment sets no discount, and the field stays blank instead of showing a 0.
        QCOMPARE(dialog.discountField()->text(), QString());
        QCOMPARE(dialog.chosen()->name, QStringLiteral("Old procedure"));
        QVERIFY(dialog.emptyCatalogNote()->isVisibleTo(&dialog));
        QVERIFY(!dialog.procedureField()->isEnabled());
        QVERIFY(!dialog.archChoice()->isVisibleTo(&dialog)); // aged 4: child teeth only
        QVERIFY(!dialog.charts()->permanentChart()->isVisibleTo(&dialog));
        dialog.toggleTooth(55);
        // Toggling works both ways: 55 is added and the stored 46 is removed, so { 46, 16 }
        // becomes { 16, 55 }. Tooth 46 can be taken out although the adult chart is hidden.
        dialog.toggleTooth(46);
        dialog.notesField()->clear();
        const models::Treatment edited = *dialog.built();
        QCOMPARE(edited.toothNumbers, (QList<int> { 16, 55 }));
        QCOMPARE(edited.price, 12.5);
        QCOMPARE(edited.procedureCode, QStringLiteral("gone"));
        // When editing, cleared notes come back as an empty text and not as unset, unlike the
        // blank notes in addDialogPrices. The difference lets a stored note be told to go away.
        QCOMPARE(edited.notes, std::optional<QString>(QString()));
        // Empties the whole selection, including tooth 16 from the stored treatment, instead of
        // going back to the stored teeth.
        dialog.resetButton()->click();
        QVERIFY(dialog.built()->toothNumbers.isEmpty());
    }

    void pastGrouping()
    {
        // The code doubles as the name, so a result can be recognised by its code alone.
        const auto make = [](const QString& code, QDateTime planned, std::optional<QDateTime> completed,
                              models::TreatmentStatus status, const QString& doctor) {
            models::Treatment t;
            t.procedureCode = code;
            t.procedureName = code;
            t.plannedAt = planned;
            t.completedAt = completed;
            t.status = status;
            t.doctorId = doctor;
            return t;
        };
        const QDateTime d1(QDate(2026, 3, 1), QTime(10, 0));
        const QDateTime d2(QDate(2026, 3, 4), QTime(10, 0));
        const QList<models::Treatment> list {
            make("late", d1, d2, models::TreatmentStatus::completed, "x"),
            make("b", d1.addSecs(60), std::nullopt, models::TreatmentStatus::completed, "x"),
            make("a", d1, std::nullopt, models::TreatmentStatus::completed, "y"),
            make("open", d2, std::nullopt, models::TreatmentStatus::planned, "x"),
            make("off", d2, d2, models::TreatmentStatus::cancelled, "x"),
        };
        // A procedure is filed under its completion time, or its planned time if it has none:
        // "late" moves to the later day, while "a" and "b" stay on the first. "open" and "off"
        // drop out because they are not completed, even though "off" has a completion time. Newer
        // comes first, both for days and within a day, so "b" at 10:01 precedes "a" at 10:00.
        const QList<widgets::PastProcedureDay> days = widgets::PastProceduresSheet::groupByDay(list, std::nullopt);
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].day, QStringLiteral("2026-03-04"));
        QCOMPARE(days[0].procedures.first().procedureCode, QStringLiteral("late"));
        QCOMPARE(days[1].procedures.size(), 2);
        QCOMPARE(days[1].procedures.first().procedureCode, QStringLiteral("b"));
        // With a doctor given, the procedures of others go and so do days left empty: one day with
        // "a" remains.
        const QList<widgets::PastProcedureDay> mine
            = widgets::PastProceduresSheet::groupByDay(list, QStringLiteral("y"));
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].procedures.first().procedureCode, QStringLiteral("a"));
    }

    // On a clinic: a failed first load is no empty history; an action runs alone and is followed by a
    // reload.
    void pastSheetOnAClinic()
    {
        cloud::Database db
            = moneytest::clinicApp(cloud::CloudApp::defaultName(), {}, QStringLiteral("doctor")).database();
        const QString pid = moneytest::newPatientId();
        moneytest::putTreatment(db, pid, QStringLiteral("consultation 100 0 0 completed 0"));
        // Set after the treatment has been stored, so that it is the sheet's load that fails. It
        // stays in force until it is lifted below, which lets the retry succeed.
        db.setSimulatedFailure(QStringLiteral("unavailable"));
        {
            widgets::PastProceduresSheet failing(db, strings(), { pid, std::nullopt, {}, {} });
            QTRY_VERIFY(failing.failed());
            QVERIFY(failing.retryButton()->isVisibleTo(&failing));
            // A failed load must not look like a patient without procedures.
            QVERIFY(!failing.emptyText()->isVisibleTo(&failing));
            db.setSimulatedFailure(std::nullopt);
            failing.retryButton()->click();
            QTRY_VERIFY(!failing.loading() && !failing.failed());
            QCOMPARE(failing.days().size(), 1);
        }
        int edits = 0;
        widgets::PastProceduresOptions options { pid, std::nullopt, {}, {} };
        // The sleep keeps the action unfinished long enough for a second one to be tried. The
        // captures of a coroutine lambda live in the lambda object, so that object must outlive
        // the running task.
        options.onEdit = [&edits](models::Treatment) -> QCoro::Task<void> {
            ++edits;
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        };
        widgets::PastProceduresSheet sheet(db, strings(), options);
        QTRY_VERIFY(!sheet.loading());
        // The sheet offers just the actions it was given a callback for.
        QVERIFY(sheet.hasEdit());
        QVERIFY(!sheet.hasDelete());
        const models::Treatment t = sheet.days().first().procedures.first();
        // A QCoro task starts running at once, so the sheet is busy as soon as the call returns.
        // The task is kept and awaited further down.
        QCoro::Task<void> first = sheet.run(widgets::PastProceduresSheet::Action::edit, t);
        QVERIFY(sheet.busy());
        // Returns without calling the callback, which is why the count stays at 1.
        testing_support::waitFor(sheet.run(widgets::PastProceduresSheet::Action::edit, t)); // refused while busy
        testing_support::waitFor(std::move(first));
        QCOMPARE(edits, 1);
        QVERIFY(!sheet.busy());
        // A reload after an action that the server refuses is shown as that refusal with a retry, not as the
        // list read before it.
        widgets::PastProceduresOptions refusing { pid, std::nullopt, {}, {} };
        refusing.onDelete = [&db](models::Treatment) -> QCoro::Task<void> {
            // The failure begins inside the action: the action itself completes, and the reload
            // that follows it is the one refused.
            db.setSimulatedFailure(QStringLiteral("permission-denied"));
            co_return;
        };
        widgets::PastProceduresSheet refused(db, strings(), refusing);
        QTRY_VERIFY(!refused.loading());
        testing_support::waitFor(refused.run(widgets::PastProceduresSheet::Action::remove, t));
        QVERIFY(refused.failed());
        QCOMPARE(refused.failureText(), strings().noPermission());
        // The retry can be used, so the sheet has left its busy state in spite of the failure.
        QVERIFY(refused.retryButton()->isEnabled());
        db.setSimulatedFailure(std::nullopt);
        // Removes the app with the default name, so that another test can create it anew.
        cloud::CloudApp::deleteAllApps();
    }

    void alerts()
    {
        models::Patient none;
        QVERIFY(!widgets::DentalPatientAlerts::hasAlerts(none));
        widgets::DentalPatientAlerts empty(none, strings(), 100);
        // Without alerts the box takes up no height, so it leaves no gap where it is placed.
        QCOMPARE(empty.height(), 0);

        models::Patient chronic;
        chronic.chronicConditions = { QStringLiteral("Diabetes"), QStringLiteral("Asthma") };
        QVERIFY(widgets::DentalPatientAlerts::hasAlerts(chronic));
        widgets::DentalPatientAlerts box(chronic, strings(), 100);
        // One line per kind of alert: the label in bold, then its entries joined by commas.
        QCOMPARE(box.lines(), QStringList { QStringLiteral("<b>Chronic Conditions: </b>Diabetes, Asthma") });

        models::Patient many;
        for (int i = 0; i < 30; ++i)
            many.allergies << QStringLiteral("Allergy number %1").arg(i);
        widgets::DentalPatientAlerts tall(many, strings(), 80);
        tall.resize(300, 80);
        tall.show();
        // Thirty entries do not fit into 80 pixels. The box must keep to its limit and scroll; the
        // scroll range is awaited because it is worked out during layout.
        QVERIFY(tall.height() <= 80);
        QTRY_VERIFY(tall.scrollArea()->verticalScrollBar()->maximum() > 0);
    }

    void catalogPanel()
    {
        Vertical::setCurrent(AppVertical::dental);
        // Starts at 0 and not empty, so the check for an empty value below proves that the
        // callback ran and reported no tooth.
        std::optional<int> reported = 0;
        widgets::DentalProcedureCatalog::Inputs inputs;
        inputs.selectedTooth = 36;
        inputs.onToothSelected = [&reported](std::optional<int> tooth) { reported = tooth; };
        inputs.itemCount = 5;
        inputs.itemBuilder = [](int i) { return new QLabel(QString::number(i)); };
        widgets::DentalProcedureCatalog panel(strings(), new QLineEdit);
        panel.setInputs(inputs);
        panel.resize(720, 900);
        panel.show();
        // 720 pixels give three columns and 320, further down, one. The layout follows the resize
        // with a delay, hence the waiting comparisons; the tile height changes too, from 108 to
        // 92.
        QTRY_COMPARE(panel.columns(), 3);
        QCOMPARE(panel.tiles().first()->height(), 108);
        QVERIFY(panel.adultChip()->isVisibleTo(&panel)); // no known age
        QVERIFY(panel.toothChipRemove()->isVisibleTo(&panel));
        panel.toothChipRemove()->click();
        QVERIFY(!reported);
        emit panel.chart()->toothTapped(21);
        QCOMPARE(reported, std::optional<int>(21));
        panel.resize(320, 900);
        QTRY_COMPARE(panel.columns(), 1);
        QCOMPARE(panel.tiles().first()->height(), 92);

        // The selected tooth is still 36, so the remove button disappears because there is nobody
        // to report to, not because nothing is selected. The chart stops taking taps for the same
        // reason.
        inputs.onToothSelected = {};
        inputs.patientAge = 30;
        inputs.itemCount = 0;
        // Changing the inputs has no effect until they are handed over again. With the age known
        // to be 30 the chart needs no choice between adult and child teeth, and with no items the
        // empty text appears.
        panel.setInputs(inputs);
        QVERIFY(!panel.adultChip()->isVisibleTo(&panel));
        QVERIFY(!panel.toothChipRemove()->isVisibleTo(&panel));
        QVERIFY(!panel.chart()->tappable());
        QVERIFY(panel.emptyText()->isVisibleTo(&panel));
    }
};

ORVANE_TEST(PickersTest)
#include "pickers_test.moc"
