/*
 * Drives the sale and expense dialogs and the collections table directly, with no server data
 * behind them. Row specs written as short strings become typed editor rows. A dialog is then
 * filled in, its live totals are read, save() is called, and result() or errorText() is compared
 * with the expected row. The table checks feed hand-built patient groups into the column, width
 * and cell functions, then send real wheel events to a shown table. The tests share one English
 * locale and a clock fixed at 10 March 2026, so expected texts and default dates depend on both
 * being set first.
 */
#include "l10n/locale_provider.h"
#include "models/payment_collections.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/field_pair.h"
#include "widgets/money/collections_table.h"
#include "widgets/money/expense_dialog.h"
#include "widgets/money/item_rows_editor.h"
#include "widgets/money/sale_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using widgets::CollectionsTable;
using widgets::ExpenseDialog;
using widgets::ItemRowTexts;
using widgets::SaleDialog;

namespace {

// Turns "name|qty|price" into one editor row per spec. Parts are read with value(), which gives an
// empty string for a missing part, so "Brush" alone would be a row with blank quantity and price.
// The texts are passed on unparsed, which lets a spec hold letters or Arabic-Indic digits.
QList<ItemRowTexts> rowsOf(const QStringList& specs)
{
    QList<ItemRowTexts> rows;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(QLatin1Char('|'));
        rows.append({parts.value(0), parts.value(1), parts.value(2)});
    }
    return rows;
}

// Builds the line a visit picker would return. The name and patient are fixed, so the expected
// saved text "Visit 02/01/2026 1 250" depends on them, while visitId is what the duplicate check
// in saleEditAndPickers relies on.
models::SaleItem visitLine(const QString& visitId, double amount)
{
    models::SaleItem line;
    line.name = QStringLiteral("Visit 02/01/2026");
    line.quantity = 1;
    line.unitPrice = amount;
    line.kind = models::SaleItemKinds::visit;
    line.visitId = visitId;
    line.patientId = QStringLiteral("p1");
    // A paid line is saved with the sale but adds nothing to the amount to collect: a visit of 250
    // alone gives "0 IQD".
    line.paid = true;
    return line;
}

// Builds one patient's totals so that the parts and the sum agree: total is visits plus all
// procedure amounts plus invoices. For example, Sara with visits 50, no procedures and invoices 70
// has a total of 120.
models::PatientCollections group(const QString& name, double visits, QMap<QString, double> byProcedure = {},
                                 double invoices = 0)
{
    models::PatientCollections g;
    g.key = QStringLiteral("name:") + name;
    g.name = name;
    g.visits = visits;
    g.byProcedure = byProcedure;
    g.invoices = invoices;
    for (double v : byProcedure)
        g.procedures += v;
    g.total = g.visits + g.procedures + g.invoices;
    g.payments = 1;
    return g;
}

} // namespace

// The sale and purchase forms (what typed rows save) and the collections table's columns and widths.
class MoneyFormsTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    const l10n::AppStrings& en() const { return m_locale.strings(); }

private slots:
    // The fixed day is what new sales and expenses are expected to carry as their date,
    // "2026-03-10". Changing it means changing those comparisons too.
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(10, 0)); });
    }
    void cleanupTestCase() { utils::Clock::setForTesting({}); }

    // Typed rows against the saved sale: only filled rows are saved, and the totals, preview and schedule
    // count only those.
    void saleFromTypedRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows"); // "name|qty|price"
        QTest::addColumn<double>("visit"); // a visit line of that amount; -1: none
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("months");
        QTest::addColumn<QString>("error"); // empty: saved
        QTest::addColumn<QStringList>("saved"); // "name qty price" of the saved lines
        QTest::addColumn<QString>("toCollect");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("scheduleEntries");
        // The row without a name and the one priced 0 are dropped without an error. What remains
        // is 2 × 300 + 1.5 × 10 = 615, split over 3 months as 205 each.
        QTest::newRow("filled rows only")
            << "Sara" << QStringList{"Brush|2|300", "|1|50", "Gel|1|0", "Floss|1.5|10"} << -1.0 << "installments"
            << "3" << "" << QStringList{"Brush 2 300", "Floss 1.5 10"} << "615 IQD" << "3 × 205 IQD" << 3;
        // The blank typed row does not block saving, because the visit line counts as an item. It
        // is already paid, so nothing is left to collect.
        QTest::newRow("visit lines only") << "Sara" << QStringList{"|1|"} << 250.0 << "cash" << "3" << ""
                                          << QStringList{"Visit 02/01/2026 1 250"} << "0 IQD" << "" << 0;
        // Instalments without a number of months would owe nothing month by month: refused, saying why.
        QTest::newRow("instalments with months 0") << "Sara" << QStringList { "Brush|1|100" } << -1.0 << "installments"
                                                   << "0"
                                                   << "monthsRange" << QStringList {} << "100 IQD"
                                                   << "" << 0;
        // Blank and 0 are refused with different messages: a missing number is "required", while 0
        // lies outside the range 1 to 120.
        QTest::newRow("instalments with months blank")
            << "Sara" << QStringList { "Brush|1|100" } << -1.0 << "installments"
            << ""
            << "monthsRequired" << QStringList {} << "100 IQD"
            << "" << 0;
        QTest::newRow("cash ignores the months") << "Sara" << QStringList { "Brush|1|100" } << -1.0 << "cash"
                                                 << ""
                                                 << "" << QStringList { "Brush 1 100" } << "100 IQD"
                                                 << "" << 0;
        // A price that cannot be read refuses the whole sale instead of dropping its row, although
        // the good row is still counted in the label: 1 × 5 gives "5 IQD".
        QTest::newRow("letters for a price") << "Sara" << QStringList { "Brush|1|abc", "Gel|1|5" } << -1.0 << "cash"
                                             << "3"
                                             << "priceNotANumber" << QStringList {} << "5 IQD"
                                             << "" << 0;
        // Quantity, price and months all accept these digits: ١ is 1, ٢٥٠ is 250 and ٢ is 2, so
        // two instalments of 125 follow. The saved line holds ordinary numbers.
        QTest::newRow("arabic-indic digits")
            << "Sara" << QStringList { QStringLiteral("Brush|١|٢٥٠") } << -1.0 << "installments" << QStringLiteral("٢")
            << "" << QStringList { "Brush 1 250" } << "250 IQD"
            << "2 × 125 IQD" << 2;
        // A name of spaces alone counts as missing. The total still shows 100, since the name
        // plays no part in it.
        QTest::newRow("no name") << "  " << QStringList{"Brush|1|100"} << -1.0 << "cash" << "3" << "customerName"
                                 << QStringList{} << "100 IQD" << "" << 0;
        QTest::newRow("a price of 0 is no line") << "Sara" << QStringList{"Brush|2|0"} << -1.0 << "cash" << "3"
                                                 << "addAtLeastOneItem" << QStringList{} << "0 IQD" << "" << 0;
    }
    void saleFromTypedRows()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(double, visit);
        QFETCH(QString, method);
        QFETCH(QString, months);
        QFETCH(QString, error);
        QFETCH(QStringList, saved);
        QFETCH(QString, toCollect);
        QFETCH(QString, preview);
        QFETCH(int, scheduleEntries);
        SaleDialog dialog(en(), "IQD", "user-1", std::nullopt, cloud::Database());
        // The picker is replaced by a function that returns a ready line, so no dialog waits for a
        // user. The patient picker can be null because this test never calls pickPatient().
        dialog.setPickers(nullptr, [visit](std::optional<QString>, QString) -> std::optional<models::SaleItem> {
            return visitLine(QStringLiteral("v1"), visit);
        });
        dialog.nameField()->setText(name);
        dialog.items()->setRows(rowsOf(rows));
        if (visit >= 0)
            dialog.addVisit();
        dialog.setMethod(method);
        dialog.monthsField()->setText(months);
        // Totals and preview are compared before save(), so they are checked for refused sales as
        // well. Direction marks are invisible characters in the text and would make an
        // equal-looking comparison fail, so they are removed first.
        QCOMPARE(utils::withoutDirectionMarks(dialog.toCollectLabel()->text()), en().amountToCollect() + ": " + toCollect);
        QCOMPARE(utils::withoutDirectionMarks(dialog.previewText()), preview);
        dialog.save();
        if (!error.isEmpty()) {
            const l10n::AppStrings& s = en();
            // Maps the short keys of the data rows to the localized messages. A new error key must
            // be added here too, since value() gives an empty string for an unknown key and the
            // comparison would then expect no message.
            const QMap<QString, QString> texts { { "customerName", s.customerName() },
                { "addAtLeastOneItem", s.addAtLeastOneItem() },
                { "monthsRange", s.numberOutOfRange(s.installmentMonths(), "1", "120") },
                { "monthsRequired", s.numberRequired(s.installmentMonths()) },
                { "priceNotANumber", s.numberNotValid(s.unitPrice()) } };
            // A refused save leaves the result empty, and the return below keeps the rest of the
            // test from reading it.
            QVERIFY(!dialog.result());
            QCOMPARE(dialog.errorText(), texts.value(error));
            return;
        }
        QVERIFY(dialog.result());
        const models::Sale sale = *dialog.result();
        QStringList lines;
        for (const models::SaleItem& item : sale.items)
            lines.append(item.name + ' ' + utils::plainNumberText(item.quantity) + ' '
                         + utils::plainNumberText(item.unitPrice));
        QCOMPARE(lines, saved);
        QCOMPARE(sale.method, method);
        QCOMPARE(sale.schedule.size(), scheduleEntries);
        double scheduled = 0;
        for (const models::SaleInstallment& entry : sale.schedule)
            scheduled += entry.amount;
        // The instalments must add up to exactly what is collectible, with nothing lost in the
        // division, for example 3 × 205 = 615. Sales without a schedule skip this, as a cash sale
        // can have an amount to collect and no entries.
        if (scheduleEntries > 0)
            QCOMPARE(scheduled, sale.collectible());
        QCOMPARE(sale.date, QStringLiteral("2026-03-10"));
        QCOMPARE(sale.createdBy, QStringLiteral("user-1"));
        // A new sale leaves the dialog without an id, whereas an edited one keeps its own, as the
        // next test checks with "s1".
        QVERIFY(sale.id.isEmpty());
    }

    // Editing: stored numbers come back exactly, visit lines stay visit lines, the months follow the
    // schedule, and a visit is added once however often it is picked.
    void saleEditAndPickers()
    {
        models::Sale stored;
        stored.id = QStringLiteral("s1");
        stored.patientName = QStringLiteral("Sara");
        stored.method = models::SaleMethods::installments;
        stored.date = QStringLiteral("2026-02-01");
        models::SaleItem gel;
        gel.name = QStringLiteral("Gel");
        gel.quantity = 2.5;
        gel.unitPrice = 12.25;
        // One line of each kind: the dialog must sort them apart, giving one editable row for the
        // gel and one entry in visitLines().
        stored.items = {visitLine(QStringLiteral("v1"), 250), gel};
        stored.schedule = services_schedule(4);
        SaleDialog dialog(en(), "IQD", "user-1", stored, cloud::Database());
        QCOMPARE(dialog.items()->rowCount(), 1);
        QCOMPARE(dialog.items()->quantityField(0)->text(), QStringLiteral("2.5"));
        QCOMPARE(dialog.items()->priceField(0)->text(), QStringLiteral("12.25"));
        QCOMPARE(dialog.visitLines().size(), 1);
        QCOMPARE(dialog.monthsField()->text(), QStringLiteral("4"));
        // The stored day wins over the clock's 10 March when a sale is opened for editing.
        QCOMPARE(dialog.day(), QDate(2026, 2, 1));
        dialog.setPickers(
            [] {
                models::Patient p;
                p.id = QStringLiteral("p9");
                p.fullName = QStringLiteral("Pari Aziz");
                p.phone = QStringLiteral("7501234567");
                return std::optional(p);
            },
            [](std::optional<QString>, QString) { return std::optional(visitLine(QStringLiteral("v1"), 250)); });
        dialog.addVisit(); // the same visit again: not added
        QCOMPARE(dialog.visitLines().size(), 1);
        dialog.pickPatient();
        QCOMPARE(dialog.nameField()->text(), QStringLiteral("Pari Aziz"));
        // The stored national number is shown as people write it, with its leading zero.
        QCOMPARE(dialog.phoneField()->text(), QStringLiteral("07501234567"));
        // Retyping the name after picking a patient changes only the text; the link to p9 stays.
        dialog.nameField()->setText(QStringLiteral("Pari A."));
        QCOMPARE(dialog.linkedPatientId(), std::optional<QString>(QStringLiteral("p9")));
        // Removing the only row leaves one empty row with quantity 1.
        dialog.items()->removeRow(0);
        QCOMPARE(dialog.items()->rowCount(), 1);
        QCOMPARE(dialog.items()->quantityField(0)->text(), QStringLiteral("1"));
        QVERIFY(dialog.items()->nameField(0)->text().isEmpty());
        // The typed rows now hold just one blank row, which is dropped, so the stored visit line
        // is what lets this save succeed.
        dialog.save();
        QVERIFY(dialog.result());
        QCOMPARE(dialog.result()->id, QStringLiteral("s1"));
        QCOMPARE(dialog.result()->items.size(), 1); // the visit line alone
        QCOMPARE(dialog.result()->schedule.size(), 4); // rebuilt from the day and the custom total, here 0
    }

    // The saved title falls back in order: the typed title, then the supplier, then the first
    // item's name. Amounts count only usable rows: "|1|9" has no name and adds nothing to 2 × 5 =
    // 10, while the monthly order is 2 × 5 + 1.5 × 4 = 16.
    void expenseFromTypedRows_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("savedTitle"); // empty: refused
        QTest::addColumn<double>("amount");
        QTest::newRow("blank title and supplier: the first item") << "" << "" << QStringList{"Gloves|2|5", "|1|9"}
                                                                  << "Gloves" << 10.0;
        QTest::newRow("blank title: the supplier") << "" << "Dental Co" << QStringList{"Gloves|2|5"} << "Dental Co"
                                                   << 10.0;
        QTest::newRow("a title of its own") << "Monthly order" << "Dental Co" << QStringList{"Gloves|2|5", "Masks|1.5|4"}
                                            << "Monthly order" << 16.0;
        QTest::newRow("quantity 0 is no line") << "" << "" << QStringList{"Gloves|0|5"} << "" << 0.0;
    }
    void expenseFromTypedRows()
    {
        QFETCH(QString, title);
        QFETCH(QString, supplier);
        QFETCH(QStringList, rows);
        QFETCH(QString, savedTitle);
        QFETCH(double, amount);
        ExpenseDialog dialog(en(), "IQD", "user-1", std::nullopt);
        dialog.titleField()->setText(title);
        dialog.supplierField()->setText(supplier);
        dialog.items()->setRows(rowsOf(rows));
        // The expected text comes from the same currency formatter as the amounts on screen, so
        // direction marks need no stripping here. For a refused expense the label still has to
        // show 0.
        QCOMPARE(dialog.grandTotalLabel()->text(), en().grandTotal() + ": " + utils::formatCurrencyAmount(amount, "IQD"));
        dialog.save();
        if (savedTitle.isEmpty()) {
            QVERIFY(!dialog.result());
            QCOMPARE(dialog.errorText(), en().addAtLeastOneItem());
            return;
        }
        QVERIFY(dialog.result());
        QCOMPARE(dialog.result()->title, savedTitle);
        QCOMPARE(dialog.result()->amount, amount);
        // A blank supplier is saved as no value at all, not as an empty string.
        QCOMPARE(dialog.result()->supplier, supplier.isEmpty() ? std::nullopt : std::optional(supplier));
        QCOMPARE(dialog.result()->date, QStringLiteral("2026-03-10"));
    }

    // Rows are one line from 480 px and boxes below it; the phone and invoice number pair follows.
    void formsFollowTheirWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("640") << 640 << true;
        QTest::newRow("460") << 460 << false;
    }
    void formsFollowTheirWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        // With the application's style, whose padded fields are wider than the toolkit's own.
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
        SaleDialog sale(en(), "IQD", "user-1", std::nullopt, cloud::Database());
        ExpenseDialog expense(en(), "IQD", "user-1", std::nullopt);
        // Both dialogs are cast to QDialog* because a braced list needs a single element type.
        // Each is shown and exposed before its layout is examined.
        for (QDialog* dialog : {static_cast<QDialog*>(&sale), static_cast<QDialog*>(&expense)}) {
            dialog->resize(width, 700);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
        }
        // Layout changes arrive through the event loop after a resize, so these checks poll until
        // the state matches or the wait times out.
        QTRY_COMPARE(sale.items()->isWide(), wide);
        QTRY_COMPARE(sale.phonePair()->sideBySide(), wide);
        QTRY_COMPARE(expense.items()->isWide(), wide);
        QTRY_COMPARE(expense.supplierPair()->sideBySide(), wide);
        // Nothing is wider than the form: no sideways scrolling inside the dialog.
        QVERIFY(sale.items()->width() <= width);
    }

    // Covers which columns appear, their order, the text of cells and the limit on rows. Procedure
    // columns are ranked by amount over the groups, and those beyond ten are merged into one.
    void collectionsColumnsAndRows()
    {
        // No groups: only the visit column, so (1 + 1) × 175 + 328.
        QCOMPARE(CollectionsTable::idealWidth({}, en()), 678);
        // 13 procedure names: 10 columns by amount, then "Other procedures" with the three smallest.
        QMap<QString, double> procedures;
        // Gives p01 1200, p02 1100 and so on down to p12 100. The two-digit padding keeps the
        // names in numeric order when sorted as text.
        for (int i = 1; i <= 12; ++i)
            procedures.insert(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), 100 * (13 - i));
        procedures.insert(models::unnamedProcedureLabel, 1200); // ties with p01: placed after it
        QList<models::PatientCollections> groups{group("Ali", 0, procedures), group("Sara", 50, {}, 70)};
        // The result has 13 entries: visits at index 0, ten procedures at 1 to 10, the merged rest
        // at 11 and invoices at 12. Sara's 70 is what makes the invoice column appear.
        const QList<CollectionsTable::Column> columns = CollectionsTable::columnsFor(groups, en());
        QStringList labels;
        for (const CollectionsTable::Column& c : columns)
            labels.append(c.label);
        QCOMPARE(labels, QStringList({en().visitTypeOrdinary(), "p01", en().procedure(), "p02", "p03", "p04", "p05",
                                      "p06", "p07", "p08", "p09", en().otherProcedures(), en().invoices()}));
        QCOMPARE(columns.at(11).value(groups.first()), 600.0); // p10 300 + p11 200 + p12 100
        CollectionsTable table(groups, en(), [](double v) { return utils::formatCurrencyAmount(v, "IQD"); },
                               models::sumCollections({}), 200, 10);
        // Cell columns are one higher than the indexes in columnsFor(), because column 0 comes
        // before the visits. Invoices, index 12 there, are therefore cell column 13. A zero amount
        // shows as a dash instead of "0 IQD".
        QCOMPARE(table.cellText(0, 1), QStringLiteral("—")); // Ali's visits: 0
        QCOMPARE(utils::withoutDirectionMarks(table.cellText(1, 13)), QStringLiteral("70 IQD")); // Sara's invoices
        QCOMPARE(table.cellText(1, 2), QStringLiteral("—"));

        // 201 groups: 200 rows and a note for the one more.
        QList<models::PatientCollections> many;
        for (int i = 0; i < 201; ++i)
            many.append(group(QStringLiteral("P%1").arg(i), 10));
        // Leaves out the last two arguments given above, and the table still stops at 200 rows;
        // the note then counts 201 − 200 = 1.
        CollectionsTable long_(many, en(), [](double v) { return QString::number(v); }, models::sumCollections({}));
        QCOMPARE(long_.shownRows(), 200);
        QCOMPARE(long_.moreNote(), en().andMoreRecords("1"));
        QCOMPARE(long_.columnLabels(), QStringList{en().visitTypeOrdinary()}); // no invoices: no column
    }

    void collectionsWidths_data()
    {
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("name");
        QTest::addColumn<int>("amount");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("table");
        // W0 = (c + 1) × 120 + 198.
        QTest::newRow("W0") << 438 << 1 << 190 << 120 << false << 438;
        // One pixel too few does not squeeze the columns: they keep their minimum of 190 and 120,
        // the table stays 438 wide and scrolls.
        QTest::newRow("W0 - 1") << 437 << 1 << 190 << 120 << true << 438;
        // The 100 pixels above the minimum all go to the name: 190 + 100 = 290.
        QTest::newRow("name first") << 538 << 1 << 290 << 120 << false << 538;
        // The name takes 130 of the 170 extra pixels and stops at 320. The other 40 are shared by
        // the two amount-wide columns (c + 1 = 2), so each grows from 120 to 140.
        QTest::newRow("then amounts") << 608 << 1 << 320 << 140 << false << 608;
        // With 3 columns the limit is (3 + 1) × 175 + 328 = 1028, and the rest of the 3000 pixels
        // stays unused.
        QTest::newRow("very wide stops at the ideal width") << 3000 << 3 << 320 << 175 << false << 1028;
    }
    void collectionsWidths()
    {
        QFETCH(int, offered);
        QFETCH(int, columns);
        QFETCH(int, name);
        QFETCH(int, amount);
        QFETCH(bool, scrolls);
        QFETCH(int, table);
        const CollectionsTable::Widths w = CollectionsTable::widthsFor(offered, columns);
        QCOMPARE(w.name, name);
        QCOMPARE(w.amount, amount);
        QCOMPARE(w.scrolls, scrolls);
        QCOMPARE(w.table, table);
    }

    // A vertical wheel turn moves a table that scrolls sideways by the wheel's delta; at the end it stays.
    void wheelScrollsSideways()
    {
        // Visits and three procedures make 4 columns, which need at least (4 + 1) × 120 + 198 =
        // 798 pixels. At a width of 400 the table must scroll, with more than the 120 the first
        // wheel turn uses.
        QList<models::PatientCollections> groups{group("Ali", 10, {{"a", 1}, {"b", 2}, {"c", 3}})};
        CollectionsTable table(groups, en(), [](double v) { return QString::number(v); }, models::sumCollections({}));
        table.resize(400, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(table.widths().scrolls);
        QScrollBar* bar = table.scrollArea()->horizontalScrollBar();
        // The scroll range is only known once the layout has run, so this waits for it before
        // moving the bar.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        const QPointF at(50, 50);
        // The pixel delta is left empty and the angle delta is −120, so the table must work from
        // the angle. A negative vertical delta moves the bar forward, from 0 to 120.
        QWheelEvent down(at, table.scrollArea()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        // Wheel input over a scroll area reaches its viewport, so the event is sent there.
        // sendEvent() delivers it before returning, and the bar can be read at once.
        QApplication::sendEvent(table.scrollArea()->viewport(), &down);
        QCOMPARE(bar->value(), 120);
        bar->setValue(bar->maximum());
        QWheelEvent more(at, table.scrollArea()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table.scrollArea()->viewport(), &more);
        QCOMPARE(bar->value(), bar->maximum());
    }

private:
    // Makes n entries of 10 on the first of each month from March 2026. The month is written after
    // a literal 0, so n must not exceed 7: the seventh entry is "2026-09-01", and an eighth would
    // read "2026-010-01". The amounts need not match the sale, as the edit test uses the number of
    // entries.
    static QList<models::SaleInstallment> services_schedule(int n)
    {
        QList<models::SaleInstallment> schedule;
        for (int i = 0; i < n; ++i)
            schedule.append({QStringLiteral("2026-0%1-01").arg(i + 3), 10});
        return schedule;
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included in that same file, after
// the class definition.
ORVANE_TEST(MoneyFormsTest)
#include "money_dialogs_forms_test.moc"
