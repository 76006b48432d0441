#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The typed texts of one item line of a sale or a purchase.
struct ItemRowTexts {
    QString name;
    QString quantity = QStringLiteral("1");
    QString unitPrice;
};

// A line that will be saved: a name, and a quantity and a unit price above 0.
struct FilledItem {
    QString name; // trimmed
    double quantity = 0;
    double unitPrice = 0;
};

// The item lines of the sale and purchase forms: name, quantity, unit price, the line's total and a remove
// button per line. From kWideFrom pixels a line is one row in the proportions 4 : 2 : 3 : 3; narrower it is a
// bordered box with the name and remove button over the three figures. Quantity and price take only digits
// (Western and Arabic-Indic) and decimal separators; their Save is the form's button "moneyFormSave". There is always
// at least one line: removing the last puts an empty one in its place.
class ItemRowsEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 480;

    explicit ItemRowsEditor(const l10n::AppStrings& strings, QWidget* parent = nullptr);
    ~ItemRowsEditor() override;

    void addRow(const ItemRowTexts& texts = ItemRowTexts());
    void removeRow(int index);
    void setRows(const QList<ItemRowTexts>& rows); // none: one empty line
    int rowCount() const { return int(m_rows.size()); }
    QList<ItemRowTexts> texts() const;

    // The lines a save keeps, in order; totals count only these, so what is shown is what is saved.
    QList<FilledItem> filledRows() const;
    double filledTotal() const;
    static bool isFilled(const ItemRowTexts& texts);
    // Why a save cannot take the lines as typed: the message for the first quantity or unit price the field
    // refuses, in a line that has a name or a price typed; empty when every such line reads. A line left blank
    // is no refusal.
    QString refusal() const;

    bool isWide() const { return m_wide; }
    QLineEdit* nameField(int row) const;
    QLineEdit* quantityField(int row) const;
    QLineEdit* priceField(int row) const;
    QLabel* lineTotalLabel(int row) const;
    QToolButton* removeButton(int row) const;

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row;
    void arrange(Row& row);
    void refreshTotals();

    const l10n::AppStrings& m_strings;
    QVBoxLayout* m_column;
    QList<Row*> m_rows;
    bool m_wide = true;
};

} // namespace widgets
