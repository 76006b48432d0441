/*
 * Shows the form for a new or edited sale and turns what was entered into a sale record for the
 * caller; it does not store the record itself. Typed items live in the rows editor, while visits
 * that were already paid are kept apart in m_visits and drawn as tiles. Both count towards the
 * grand total, but only the typed items are left to collect and spread over instalments. Changes
 * to items, visits, months or method lead to refresh, which recomputes the shown figures. Saving
 * checks the input in order, fills m_result and accepts the dialog.
 */
#include "widgets/money/sale_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "utils/typed_number.h"
#include "utils/typed_text.h"
#include "widgets/field_pair.h"
#include "widgets/icon_provider.h"
#include "widgets/money/item_rows_editor.h"
#include "widgets/money/money_form_frame.h"
#include "widgets/money/visit_picker_dialog.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/patient_picker_dialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace widgets {

namespace sale_dialog_detail {

const QColor kGreen = AppColors::successInk;

// Months of an instalment sale: one to ten years.
utils::NumberRule monthsRule()
{
    // The preview and save both read the months field through this rule, so a count that save
    // refuses never gets a preview.
    return utils::wholeRule(1, 120);
}

} // namespace sale_dialog_detail

namespace sdd = sale_dialog_detail;

// Builds the whole form first, then loads the edited sale into it, and only then applies day,
// method and visit tiles. The input widgets start without a parent and get one when their layout
// or row is placed in the form.
SaleDialog::SaleDialog(const l10n::AppStrings& strings, QString currency, QString userId,
                       std::optional<models::Sale> editing, cloud::Database database, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_currency(std::move(currency)), m_userId(std::move(userId)),
      m_editing(std::move(editing)), m_database(std::move(database)), m_method(models::SaleMethods::cash),
      m_name(new QLineEdit), m_phone(new QLineEdit), m_invoice(new QLineEdit), m_dayButton(new QPushButton),
      m_visitTiles(new QVBoxLayout), m_items(new ItemRowsEditor(strings)), m_grandTotal(new QLabel),
      m_toCollect(new QLabel), m_methods(new QButtonGroup(this)), m_monthsRow(new QWidget), m_months(new QLineEdit),
      m_preview(new QLabel), m_error(new QLabel), m_save(new QPushButton(strings.save()))
{
    setObjectName(QStringLiteral("saleDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(m_editing ? strings.sales() : strings.newSale());
    resize(640, 720);

    connect(m_save, &QPushButton::clicked, this, &SaleDialog::save);
    const MoneyFormFrame frame = buildMoneyFormFrame(this, strings, m_save);
    QWidget* form = frame.form;
    QVBoxLayout* column = frame.column;

    auto* nameRow = new QHBoxLayout;
    m_name->setPlaceholderText(strings.customerName());
    m_name->setMinimumWidth(60);
    auto* search = new QToolButton(form);
    search->setIcon(IconProvider::icon(QStringLiteral("search"), AppColors::primary, 20));
    search->setToolTip(strings.searchPatients());
    search->setObjectName(QStringLiteral("pickPatient"));
    connect(search, &QToolButton::clicked, this, &SaleDialog::pickPatient);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(search);
    column->addLayout(nameRow);

    m_phone->setPlaceholderText(strings.phone());
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_invoice->setPlaceholderText(strings.invoiceNumber());
    m_pair = new FieldPair(m_phone, m_invoice, form);
    column->addWidget(m_pair);

    // When the picker gives no date, the day stays as it was.
    addMoneyFormDayRow(frame, strings, m_dayButton, [this] {
        if (const std::optional<QDate> picked = pickMoneyFormDay(this, m_strings, m_day))
            setDay(*picked);
    });

    column->addWidget(moneyFormHeading(strings.items(), form));
    column->addLayout(m_visitTiles);
    column->addWidget(m_items);
    // Covers the typed rows only. Visits are held outside the editor, so the code that adds or
    // removes one has to call refresh itself.
    connect(m_items, &ItemRowsEditor::changed, this, &SaleDialog::refresh);
    auto* adders = new QHBoxLayout;
    auto* addItem = new QPushButton(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18), strings.addItem(), form);
    addItem->setProperty("variant", QStringLiteral("text"));
    connect(addItem, &QPushButton::clicked, this, [this] { m_items->addRow(); });
    auto* addVisit = new QPushButton(IconProvider::icon(QStringLiteral("event"), AppColors::primary, 18),
                                     strings.addVisitProof(), form);
    addVisit->setProperty("variant", QStringLiteral("text"));
    addVisit->setObjectName(QStringLiteral("addVisit"));
    connect(addVisit, &QPushButton::clicked, this, &SaleDialog::addVisit);
    adders->addWidget(addItem);
    adders->addWidget(addVisit);
    adders->addStretch(1);
    column->addLayout(adders);

    auto* totals = moneyFormTotals(QStringLiteral("saleTotals"), form);
    auto* totalsColumn = new QVBoxLayout(totals);
    m_toCollect->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(AppColors::primary.name()));
    totalsColumn->addWidget(m_grandTotal);
    totalsColumn->addWidget(m_toCollect);
    column->addWidget(totals);

    column->addWidget(moneyFormHeading(strings.paymentMethod(), form));
    auto* chips = new QHBoxLayout;
    for (const auto& [method, label] : {std::pair{models::SaleMethods::cash, strings.methodCash()},
                                        std::pair{models::SaleMethods::loan, strings.methodLoan()},
                                        std::pair{models::SaleMethods::installments, strings.methodInstallments()}}) {
        auto* chip = new QPushButton(label, form);
        chip->setCheckable(true);
        chip->setProperty("variant", QStringLiteral("outlined"));
        // setMethod finds the chip to check by comparing this property with the method, so it must
        // hold the stored value and not the translated label.
        chip->setProperty("method", method);
        m_methods->addButton(chip);
        chips->addWidget(chip);
        // A copy for the click handler: the loop variable refers into a temporary list that is
        // gone by the time the chip is clicked.
        const QString chosen = method;
        connect(chip, &QPushButton::clicked, this, [this, chosen] { setMethod(chosen); });
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* monthsLine = new QHBoxLayout(m_monthsRow);
    monthsLine->setContentsMargins(0, 0, 0, 0);
    m_months->setPlaceholderText(strings.installmentMonths());
    m_months->setToolTip(strings.installmentMonths());
    m_months->setFixedWidth(120);
    // Lets through Western, Arabic-Indic and Persian digits. It also accepts an empty field and
    // has no upper limit, so the range is left to monthsRule.
    m_months->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9\u0660-\u0669\u06F0-\u06F9]*")), m_months));
    markNumberField(m_months, strings.installmentMonths(), sdd::monthsRule(), QStringLiteral("moneyFormSave"));
    // The starting value is set before the signal is connected, so it does not trigger a refresh
    // in the middle of building.
    m_months->setText(QStringLiteral("3"));
    connect(m_months, &QLineEdit::textChanged, this, &SaleDialog::refresh);
    monthsLine->addWidget(new QLabel(strings.installmentMonths(), m_monthsRow));
    monthsLine->addWidget(m_months);
    monthsLine->addWidget(m_preview, 1);
    column->addWidget(m_monthsRow);
    styleMoneyFormError(m_error);
    column->addWidget(m_error);
    column->addStretch(1);

    // Opening: the edited sale's day when it reads as one, else today.
    const std::optional<QDateTime> stored =
        m_editing ? utils::parseIsoDateTime(m_editing->date) : std::optional<QDateTime>();
    m_day = stored ? stored->date() : utils::Clock::now().date();
    if (m_editing) {
        const models::Sale& sale = *m_editing;
        m_name->setText(sale.patientName);
        m_phone->setText(sale.phone.value_or(QString()));
        m_invoice->setText(sale.invoiceNumber.value_or(QString()));
        m_patientId = sale.patientId;
        m_method = sale.method;
        // The number of months is not read from a field of its own but from the schedule's length:
        // six stored instalments show 6. A sale without a schedule keeps the 3 set above.
        if (sale.isInstallments() && !sale.schedule.isEmpty())
            m_months->setText(QString::number(sale.schedule.size()));
        QList<ItemRowTexts> rows;
        for (const models::SaleItem& item : sale.items) {
            // Visits go to the tiles and cannot be edited as text; other items become editable
            // rows. Save joins them again with the visits first, so a sale stored as item, visit,
            // item comes back as visit, item, item.
            if (item.isVisit())
                m_visits.append(item);
            else
                rows.append({item.name, utils::plainNumberText(item.quantity), utils::plainNumberText(item.unitPrice)});
        }
        m_items->setRows(rows);
    }
    // The default pickers open the real dialogs on this dialog's database. They are held as
    // functions so that setPickers can swap them.
    m_pickPatient = [this]() -> std::optional<models::Patient> {
        return execOwnedDialog(
            new PatientPickerDialog(m_strings.searchPatients(), m_strings, this, services::PatientService(m_database)),
            [](PatientPickerDialog* d) { return d->chosen(); });
    };
    m_pickVisit = [this](std::optional<QString> patientId, QString name) {
        return VisitPickerDialog::pick(this, m_strings, m_database, std::move(patientId), std::move(name));
    };
    // Kept last because setMethod ends in refresh, which reads the rows and visits loaded above.
    // It also checks the right chip and shows or hides the months row for the opening method.
    setDay(m_day);
    setMethod(m_method);
    rebuildVisitTiles();
}

// Replaces both pickers at once. An empty function is allowed and makes its button do nothing.
void SaleDialog::setPickers(PatientPick patient, VisitPick visit)
{
    m_pickPatient = std::move(patient);
    m_pickVisit = std::move(visit);
}

void SaleDialog::setDay(QDate day)
{
    m_day = day;
    m_dayButton->setText(utils::showDay(day));
}

// Both the constructor and the chips come through here, so the checked chip, the months row and
// the preview follow m_method. The button group is exclusive and ignores unchecking its current
// chip; checking the matching one is what releases the old.
void SaleDialog::setMethod(const QString& method)
{
    m_method = method;
    for (QAbstractButton* chip : m_methods->buttons())
        chip->setChecked(chip->property("method").toString() == method);
    m_monthsRow->setVisible(method == models::SaleMethods::installments);
    refresh();
}

// Links the sale to a patient and overwrites the typed name and phone with theirs. When nobody is
// chosen, all three stay. The id is also passed to the visit picker from then on.
void SaleDialog::pickPatient()
{
    if (!m_pickPatient)
        return;
    const std::optional<models::Patient> patient = m_pickPatient();
    if (!patient)
        return;
    m_patientId = patient->id;
    m_name->setText(patient->fullName);
    m_phone->setText(utils::phone::shown(patient->phone));
}

void SaleDialog::addVisit()
{
    if (!m_pickVisit)
        return;
    const std::optional<models::SaleItem> line = m_pickVisit(m_patientId, m_name->text().trimmed());
    if (!line)
        return;
    // A visit is invoiced once: the same visit twice on one invoice would count its money twice.
    for (const models::SaleItem& existing : std::as_const(m_visits)) {
        // A line without a visit id never counts as a duplicate. With visit A on the invoice,
        // picking A again changes nothing, while picking B adds it.
        if (existing.visitId && existing.visitId == line->visitId)
            return;
    }
    m_visits.append(*line);
    // The visit's patient is taken over only when nobody was picked and no name was typed, so an
    // earlier choice is not replaced.
    if (m_name->text().trimmed().isEmpty() && !line->name.isEmpty() && !m_patientId)
        m_patientId = line->patientId;
    rebuildVisitTiles();
    refresh();
}

// The money this sale still has to bring in. Visits are left out because they are already paid,
// and the instalment schedule is built on this figure too.
double SaleDialog::customTotal() const
{
    return m_items->filledTotal();
}

double SaleDialog::visitTotal() const
{
    double total = 0;
    for (const models::SaleItem& line : m_visits)
        total += line.quantity * line.unitPrice;
    return total;
}

QString SaleDialog::previewText() const
{
    const utils::TypedNumber typed = utils::readTypedNumber(m_months->text(), sdd::monthsRule());
    // A refused entry becomes 0, and the check below then returns before anything is divided by
    // it.
    const int months = typed.ok() ? int(typed.value) : 0;
    const double custom = customTotal();
    if (m_method != models::SaleMethods::installments || months <= 0 || custom <= 0)
        return QString();
    // Rounded down to a whole amount: 100 over 3 months gives 3 × 33, and the remaining 1 is not
    // shown. This is only a preview; the stored amounts come from buildSchedule.
    return QString::number(months) + QStringLiteral(" × ") + utils::formatCurrencyAmount(std::floor(custom / months), m_currency);
}

QString SaleDialog::errorText() const
{
    // Asks for the label's own hidden flag rather than isVisible, which would be false for a shown
    // error whenever the dialog itself is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Recomputes everything from the current input and keeps no running sums. With items of 50,000 and
// a visit of 20,000, the grand total is 70,000 and the amount to collect 50,000.
void SaleDialog::refresh()
{
    const double custom = customTotal();
    m_grandTotal->setText(m_strings.grandTotal() + QStringLiteral(": ")
                          + utils::formatCurrencyAmount(custom + visitTotal(), m_currency));
    m_toCollect->setText(m_strings.amountToCollect() + QStringLiteral(": ") + utils::formatCurrencyAmount(custom, m_currency));
    m_preview->setText(previewText());
}

// Draws all tiles anew instead of patching them, because each close button remembers its visit by
// position. After the first of three is removed, the old second and third would point one place
// too far.
void SaleDialog::rebuildVisitTiles()
{
    while (QLayoutItem* item = m_visitTiles->takeAt(0)) {
        // Deleting a layout item does not delete the widget it holds, so the tile goes separately.
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_visits.size(); ++i) {
        const models::SaleItem& line = m_visits.at(i);
        auto* tile = new QFrame;
        // The style below selects by this name; without it, the background and border would also
        // reach the labels inside the tile.
        tile->setObjectName(QStringLiteral("visitTile"));
        tile->setStyleSheet(QStringLiteral("#visitTile { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                .arg(AppColors::withOpacity(sdd::kGreen, 0.07).name(QColor::HexArgb),
                                     AppColors::withOpacity(sdd::kGreen, 0.35).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(tile);
        auto* names = new QVBoxLayout;
        names->addWidget(new QLabel(line.name, tile));
        auto* paid = new QLabel(m_strings.alreadyPaid(), tile);
        paid->setStyleSheet(QStringLiteral("color: %1;").arg(sdd::kGreen.name()));
        names->addWidget(paid);
        row->addLayout(names, 1);
        row->addWidget(new QLabel(utils::formatCurrencyAmount(line.quantity * line.unitPrice, m_currency), tile));
        auto* remove = new QToolButton(tile);
        remove->setIcon(IconProvider::icon(QStringLiteral("close"), sdd::kGreen, 18));
        remove->setToolTip(m_strings.delete_());
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < m_visits.size())
                m_visits.removeAt(i);
            rebuildVisitTiles();
            refresh();
        });
        row->addWidget(remove);
        m_visitTiles->addWidget(tile);
    }
}

// The first check that fails shows its message and returns, leaving the dialog open and m_result
// untouched. Only input that passes them all reaches accept.
void SaleDialog::save()
{
    const auto fail = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return fail(m_strings.customerName());
    // Comes before the rows are read, so a row the editor refuses stops the save with its own
    // message.
    if (const QString refusal = m_items->refusal(); !refusal.isEmpty())
        return fail(refusal);
    const QList<FilledItem> filled = m_items->filledRows();
    // Visits alone are enough for a sale; only an invoice with neither rows nor visits is refused.
    if (filled.isEmpty() && m_visits.isEmpty())
        return fail(m_strings.addAtLeastOneItem());
    // Instalments need their number of months: a sale of none would be stored without a schedule, owing
    // nothing month by month.
    const utils::TypedNumber months = utils::readTypedNumber(m_months->text(), sdd::monthsRule());
    // Checked for instalments only, so whatever is left in the hidden field does not block a cash
    // or loan sale.
    if (m_method == models::SaleMethods::installments && !months.ok())
        return fail(utils::typedNumberMessage(m_strings, m_strings.installmentMonths(), months, sdd::monthsRule()));
    models::Sale sale;
    // An edited sale keeps its id; an empty one marks a new sale.
    sale.id = m_editing ? m_editing->id : QString();
    sale.patientId = m_patientId;
    sale.patientName = name;
    sale.phone = utils::trimmedOrNone(m_phone->text());
    sale.invoiceNumber = utils::trimmedOrNone(m_invoice->text());
    sale.items = m_visits;
    for (const FilledItem& f : filled) {
        models::SaleItem item;
        item.name = f.name;
        item.quantity = f.quantity;
        item.unitPrice = f.unitPrice;
        sale.items.append(item);
    }
    sale.currency = m_currency;
    sale.method = m_method;
    // The months were checked above, so the value is a whole number in range here. The schedule
    // starts from the chosen day and splits only the typed items; for the other methods it stays
    // empty.
    if (m_method == models::SaleMethods::installments)
        sale.schedule = services::SaleService::buildSchedule(int(months.value), m_day, customTotal());
    // The form neither shows nor changes payments, so an edited sale's must be carried over here
    // or they would be missing from the result.
    sale.payments = m_editing ? m_editing->payments : QList<models::SalePayment>();
    sale.date = utils::storedDay(m_day);
    sale.createdBy = m_userId;
    sale.createdAt = m_editing ? m_editing->createdAt : utils::Clock::now();
    // Set before accept, so the sale is ready when the caller learns that the dialog was accepted.
    m_result = sale;
    accept();
}

} // namespace widgets
