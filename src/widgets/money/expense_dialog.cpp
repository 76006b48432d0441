/*
 * Builds the purchase form and turns what is typed into a models::Expense. The constructor lays
 * out the shared money form frame, fills it from the purchase being edited or with today's day,
 * and connects the item editor's changed signal to refresh, which rewrites the grand total. save
 * reads the item lines first: a refusal or the lack of a filled line shows an error and leaves the
 * dialog open. Otherwise it stores the Expense in m_result and accepts, so result() is empty until
 * a save succeeds.
 */
#include "widgets/money/expense_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/typed_text.h"
#include "widgets/field_pair.h"
#include "widgets/icon_provider.h"
#include "widgets/money/item_rows_editor.h"
#include "widgets/money/money_form_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {


// Keeps a reference to strings, which must outlive the dialog. The fields are created without a
// parent and get one when they are added to the form's layouts.
ExpenseDialog::ExpenseDialog(const l10n::AppStrings& strings, QString currency, QString userId,
                             std::optional<models::Expense> editing, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_currency(std::move(currency)), m_userId(std::move(userId)),
      m_editing(std::move(editing)), m_supplier(new QLineEdit), m_invoice(new QLineEdit), m_title(new QLineEdit),
      m_notes(new QLineEdit), m_dayButton(new QPushButton), m_items(new ItemRowsEditor(strings)),
      m_grandTotal(new QLabel), m_error(new QLabel)
{
    setObjectName(QStringLiteral("expenseDialog"));
    setLayoutDirection(strings.direction());
    // Set before buildMoneyFormFrame, which copies the window title into the heading label.
    setWindowTitle(m_editing ? strings.editPurchase() : strings.newPurchase());
    resize(640, 640);

    auto* save = new QPushButton(strings.save());
    connect(save, &QPushButton::clicked, this, &ExpenseDialog::save);
    const MoneyFormFrame frame = buildMoneyFormFrame(this, strings, save);
    QWidget* form = frame.form;
    QVBoxLayout* column = frame.column;

    m_supplier->setPlaceholderText(strings.supplier());
    m_invoice->setPlaceholderText(strings.invoiceNumber());
    m_pair = new FieldPair(m_supplier, m_invoice, form);
    column->addWidget(m_pair);
    m_title->setPlaceholderText(strings.expenseTitle());
    column->addWidget(m_title);
    m_notes->setPlaceholderText(strings.notes());
    column->addWidget(m_notes);

    // The button changes the day only when the calendar returns one; otherwise m_day stays as it
    // was.
    addMoneyFormDayRow(frame, strings, m_dayButton, [this] {
        if (const std::optional<QDate> picked = pickMoneyFormDay(this, m_strings, m_day))
            setDay(*picked);
    });

    column->addWidget(moneyFormHeading(strings.items(), form));
    column->addWidget(m_items);
    connect(m_items, &ItemRowsEditor::changed, this, &ExpenseDialog::refresh);
    auto* addItem = new QPushButton(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18), strings.addItem(), form);
    addItem->setProperty("variant", QStringLiteral("text"));
    connect(addItem, &QPushButton::clicked, this, [this] { m_items->addRow(); });
    column->addWidget(addItem, 0, Qt::AlignLeading);

    auto* totals = moneyFormTotals(QStringLiteral("expenseTotals"), form);
    auto* totalsRow = new QVBoxLayout(totals);
    m_grandTotal->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(AppColors::primary.name()));
    totalsRow->addWidget(m_grandTotal);
    column->addWidget(totals);
    styleMoneyFormError(m_error);
    column->addWidget(m_error);
    column->addStretch(1);

    // Empty for a new purchase and for a stored date that does not parse; both then start on the
    // clock's current day.
    const std::optional<QDateTime> stored =
        m_editing ? utils::parseIsoDateTime(m_editing->date) : std::optional<QDateTime>();
    setDay(stored ? stored->date() : utils::Clock::now().date());
    if (m_editing) {
        const models::Expense& e = *m_editing;
        m_title->setText(e.title);
        m_supplier->setText(e.supplier.value_or(QString()));
        m_invoice->setText(e.invoiceNumber.value_or(QString()));
        m_notes->setText(e.note.value_or(QString()));
        // Quantities and prices go back in as plain number text, because the editor holds typed
        // texts and reads the numbers from them again on save.
        QList<ItemRowTexts> rows;
        for (const models::ExpenseItem& item : e.items)
            rows.append({item.name, utils::plainNumberText(item.quantity), utils::plainNumberText(item.unitPrice)});
        m_items->setRows(rows);
    }
    // Needed for a new purchase: the editor added its first line in its own constructor, before
    // changed was connected, so the total label would still be blank.
    refresh();
}

void ExpenseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_supplier->setFocus();
}

void ExpenseDialog::setDay(QDate day)
{
    m_day = day;
    m_dayButton->setText(utils::showDay(day));
}

// Asks isHidden, not isVisible: a label inside a dialog that is not on screen counts as not
// visible even after show() was called on it.
QString ExpenseDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void ExpenseDialog::refresh()
{
    m_grandTotal->setText(m_strings.grandTotal() + QStringLiteral(": ")
                          + utils::formatCurrencyAmount(m_items->filledTotal(), m_currency));
}

// Fields are read here and not while typing, so a failed attempt leaves both the form and m_result
// untouched.
void ExpenseDialog::save()
{
    // Comes before filledRows so that a number the field refuses is reported, instead of its line
    // being left out for not counting as filled.
    if (const QString refusal = m_items->refusal(); !refusal.isEmpty()) {
        m_error->setText(refusal);
        m_error->show();
        return;
    }
    const QList<FilledItem> filled = m_items->filledRows();
    if (filled.isEmpty()) {
        m_error->setText(m_strings.addAtLeastOneItem());
        m_error->show();
        return;
    }
    models::ExpenseFields fields;
    for (const FilledItem& f : filled)
        fields.items.append({f.name, f.quantity, f.unitPrice});
    // The title falls back to the supplier, then to the first item's name. With a blank title, no
    // supplier and a first line "Gloves", the purchase is titled "Gloves". The check above
    // guarantees that first line.
    QString title = m_title->text().trimmed();
    if (title.isEmpty())
        title = m_supplier->text().trimmed();
    if (title.isEmpty())
        title = filled.first().name;
    fields.title = title;
    fields.id = m_editing ? m_editing->id : QString();
    fields.supplier = utils::trimmedOrNone(m_supplier->text());
    fields.invoiceNumber = utils::trimmedOrNone(m_invoice->text());
    fields.note = utils::trimmedOrNone(m_notes->text());
    fields.currency = m_currency;
    fields.date = utils::storedDay(m_day);
    fields.createdBy = m_userId;
    // An edit keeps its creation time and a new purchase takes the current one. Both branches are
    // wrapped in an optional to give the conditional one type.
    fields.createdAt = m_editing ? std::optional(m_editing->createdAt) : std::optional(utils::Clock::now());
    // Set before accept, so that whoever waits for the dialog to close finds the result in place.
    m_result = models::Expense::fromItems(fields);
    accept();
}

} // namespace widgets
