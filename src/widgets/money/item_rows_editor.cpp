/*
 * Keeps a list of item lines, each a Row of widgets in its own frame, and derives totals and saved
 * items from their texts on demand. Every edit, addition or removal ends in refreshTotals, which
 * rewrites the line totals and emits changed for the owning form. A save asks refusal first and
 * then takes filledRows; filledTotal sums those same rows. The texts in the fields are the one
 * source of the figures, so no parsed number is stored. Resizing past kWideFrom only rearranges
 * the existing widgets.
 */
#include "widgets/money/item_rows_editor.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/typed_number.h"
#include "widgets/icon_provider.h"
#include "widgets/money/typed_amount.h"
#include "widgets/number_field.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

// The frame is the Qt parent of the other widgets, so deleting it deletes them. The Row itself is
// a plain heap object owned by m_rows and has to be deleted separately.
struct ItemRowsEditor::Row {
    QFrame* frame = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* quantity = nullptr;
    QLineEdit* price = nullptr;
    QLabel* total = nullptr;
    QToolButton* remove = nullptr;

    ItemRowTexts texts() const { return {name->text(), quantity->text(), price->text()}; }
};

namespace item_rows_detail {

const QColor kRed = AppColors::errorInk;

QLineEdit* numberField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // Filters characters, not the form of the number: Western, Arabic-Indic and Persian digits and
    // the separators pass, a minus sign does not. The pattern also matches an empty text, so a
    // field can be cleared; whether the text reads as a number is decided later by
    // readTypedNumber.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9\u0660-\u0669\u06F0-\u06F9.,\u066B\u066C]*")), field));
    // The last argument has to equal the object name buildMoneyFormFrame gives the Save button.
    markNumberField(field, placeholder, utils::amountRule(), QStringLiteral("moneyFormSave"));
    // Numbers read left to right in every language.
    field->setLayoutDirection(Qt::LeftToRight);
    return field;
}

} // namespace item_rows_detail

namespace ird = item_rows_detail;

ItemRowsEditor::ItemRowsEditor(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent), m_strings(strings), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    addRow();
}

ItemRowsEditor::~ItemRowsEditor()
{
    qDeleteAll(m_rows); // the frames are children of the editor
}

// The texts are set before textChanged is connected, so filling a line does not recompute the
// totals field by field; the single refreshTotals at the end does it once, with the row already in
// m_rows.
void ItemRowsEditor::addRow(const ItemRowTexts& texts)
{
    auto* row = new Row;
    row->frame = new QFrame(this);
    row->frame->setObjectName(QStringLiteral("itemRow"));
    row->name = new QLineEdit(texts.name, row->frame);
    row->name->setPlaceholderText(m_strings.itemName());
    row->quantity = ird::numberField(m_strings.quantity(), row->frame);
    row->quantity->setText(texts.quantity);
    row->price = ird::numberField(m_strings.unitPrice(), row->frame);
    row->price->setText(texts.unitPrice);
    row->total = new QLabel(row->frame);
    row->total->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->total->setMinimumWidth(0);
    // Narrow minimums: the styled fields would otherwise hold a narrow form wider than its window.
    for (QWidget* field : {static_cast<QWidget*>(row->name), static_cast<QWidget*>(row->quantity),
                           static_cast<QWidget*>(row->price)})
        field->setMinimumWidth(40);
    row->remove = new QToolButton(row->frame);
    row->remove->setIcon(IconProvider::icon(QStringLiteral("delete_outline"), ird::kRed, 20));
    row->remove->setToolTip(m_strings.removeItem());
    row->remove->setAutoRaise(true);
    // The name is watched too: it has no part in the line total, but decides whether the line
    // counts in filledTotal.
    for (QLineEdit* field : {row->name, row->quantity, row->price})
        connect(field, &QLineEdit::textChanged, this, &ItemRowsEditor::refreshTotals);
    // The index is looked up at the click, since removing an earlier line shifts the later ones.
    connect(row->remove, &QToolButton::clicked, this, [this, row] { removeRow(int(m_rows.indexOf(row))); });
    m_rows.append(row);
    arrange(*row);
    m_column->addWidget(row->frame);
    refreshTotals();
}

// An index out of range is ignored. Either branch at the end leads to one refreshTotals, as addRow
// calls it itself.
void ItemRowsEditor::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    Row* row = m_rows.takeAt(index);
    delete row->frame; // its fields go with it
    delete row;
    if (m_rows.isEmpty())
        addRow();
    else
        refreshTotals();
}

// Clears the lines directly instead of through removeRow, which would put in an empty line on
// reaching zero. Each addRow emits changed, so three rows give three signals.
void ItemRowsEditor::setRows(const QList<ItemRowTexts>& rows)
{
    while (!m_rows.isEmpty()) {
        Row* row = m_rows.takeLast();
        delete row->frame;
        delete row;
    }
    for (const ItemRowTexts& texts : rows)
        addRow(texts);
    if (m_rows.isEmpty())
        addRow();
}

QList<ItemRowTexts> ItemRowsEditor::texts() const
{
    QList<ItemRowTexts> all;
    for (const Row* row : m_rows)
        all.append(row->texts());
    return all;
}

// A line "Gloves", "2", "15" is filled; with a price of "0", or a name made of spaces, it is not.
bool ItemRowsEditor::isFilled(const ItemRowTexts& texts)
{
    return !texts.name.trimmed().isEmpty() && typedAmount(texts.quantity) > 0 && typedAmount(texts.unitPrice) > 0;
}

QString ItemRowsEditor::refusal() const
{
    const utils::NumberRule rule = utils::amountRule();
    for (const Row* row : m_rows) {
        const ItemRowTexts t = row->texts();
        // The quantity is left out of this test because a fresh line already holds "1"; counting
        // it would make every untouched line look typed in.
        if (t.name.trimmed().isEmpty() && t.unitPrice.trimmed().isEmpty())
            continue;
        const utils::TypedNumber quantity = utils::readTypedNumber(t.quantity, rule);
        if (!quantity.ok())
            return utils::typedNumberMessage(m_strings, m_strings.quantity(), quantity, rule);
        const utils::TypedNumber price = utils::readTypedNumber(t.unitPrice, rule);
        if (!price.ok())
            return utils::typedNumberMessage(m_strings, m_strings.unitPrice(), price, rule);
    }
    return QString();
}

QList<FilledItem> ItemRowsEditor::filledRows() const
{
    QList<FilledItem> filled;
    for (const Row* row : m_rows) {
        const ItemRowTexts t = row->texts();
        if (isFilled(t))
            filled.append({t.name.trimmed(), typedAmount(t.quantity), typedAmount(t.unitPrice)});
    }
    return filled;
}

// Goes through filledRows to share its filter. A line of 2 at 15 and a nameless line of 1 at 40
// give 30, although the second line's own label shows 40.
double ItemRowsEditor::filledTotal() const
{
    double total = 0;
    for (const FilledItem& item : filledRows())
        total += item.quantity * item.unitPrice;
    return total;
}

// These accessors do not check the row, unlike removeRow: it must lie from 0 to rowCount() - 1.
// The pointer is valid until that line is removed or setRows replaces it.
QLineEdit* ItemRowsEditor::nameField(int row) const
{
    return m_rows.at(row)->name;
}

QLineEdit* ItemRowsEditor::quantityField(int row) const
{
    return m_rows.at(row)->quantity;
}

QLineEdit* ItemRowsEditor::priceField(int row) const
{
    return m_rows.at(row)->price;
}

QLabel* ItemRowsEditor::lineTotalLabel(int row) const
{
    return m_rows.at(row)->total;
}

QToolButton* ItemRowsEditor::removeButton(int row) const
{
    return m_rows.at(row)->remove;
}

// Used for a new row and again whenever the width crosses the limit, so it must work with and
// without a layout in place.
void ItemRowsEditor::arrange(Row& row)
{
    // A widget takes no new layout while it has one. Deleting the layout leaves the fields alone,
    // with their text, because they belong to the frame; for a new row this deletes null.
    delete row.frame->layout();
    if (m_wide) {
        // Takes off the border a narrow arrangement may have set.
        row.frame->setStyleSheet(QString());
        auto* line = new QHBoxLayout(row.frame);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(row.name, 4);
        line->addWidget(row.quantity, 2);
        line->addWidget(row.price, 3);
        line->addWidget(row.total, 3);
        line->addWidget(row.remove);
        return;
    }
    // The #itemRow selector keeps the border on the frame; without it the rule would reach the
    // labels and fields inside.
    row.frame->setStyleSheet(QStringLiteral("#itemRow { border: 1px solid %1; border-radius: 8px; }")
                                 .arg(AppColors::divider.name()));
    auto* box = new QVBoxLayout(row.frame);
    box->setContentsMargins(8, 8, 8, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(row.name, 1);
    top->addWidget(row.remove);
    auto* figures = new QHBoxLayout;
    figures->addWidget(row.quantity, 2);
    figures->addWidget(row.price, 3);
    figures->addWidget(row.total, 3);
    box->addLayout(top);
    box->addLayout(figures);
}

// At 480 pixels a line is wide, at 479 narrow. Layouts are rebuilt only when that answer changes,
// not at every step of a drag.
void ItemRowsEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= kWideFrom;
    if (wide == m_wide)
        return;
    m_wide = wide;
    for (Row* row : std::as_const(m_rows))
        arrange(*row);
}

// Shows quantity times price for each line, named or not. Setting a label does not fire
// textChanged, so this cannot call itself again.
void ItemRowsEditor::refreshTotals()
{
    for (Row* row : std::as_const(m_rows)) {
        const ItemRowTexts t = row->texts();
        row->total->setText(utils::formatMoneyAmount(typedAmount(t.quantity) * typedAmount(t.unitPrice)));
    }
    emit changed();
}

} // namespace widgets
