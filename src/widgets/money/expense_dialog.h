#pragma once

#include "models/expense.h"

#include <QDate>
#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class FieldPair;
class ItemRowsEditor;

// The form of a new or edited purchase: supplier, invoice number, title, notes, day and the items bought with
// their grand total. It writes nothing: Save closes it with the Expense, which the money page writes. The
// grand total counts only the lines a save keeps.
class ExpenseDialog : public QDialog {
    Q_OBJECT
public:
    ExpenseDialog(const l10n::AppStrings& strings, QString currency, QString userId,
                  std::optional<models::Expense> editing, QWidget* parent = nullptr);

    std::optional<models::Expense> result() const { return m_result; }
    void save();
    QString errorText() const;
    QDate day() const { return m_day; }
    void setDay(QDate day);

    QLineEdit* supplierField() const { return m_supplier; }
    QLineEdit* invoiceField() const { return m_invoice; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* notesField() const { return m_notes; }
    QPushButton* dayButton() const { return m_dayButton; }
    QLabel* grandTotalLabel() const { return m_grandTotal; }
    ItemRowsEditor* items() const { return m_items; }
    FieldPair* supplierPair() const { return m_pair; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    const l10n::AppStrings& m_strings;
    QString m_currency;
    QString m_userId;
    std::optional<models::Expense> m_editing;
    QDate m_day;
    std::optional<models::Expense> m_result;

    QLineEdit* m_supplier;
    QLineEdit* m_invoice;
    FieldPair* m_pair;
    QLineEdit* m_title;
    QLineEdit* m_notes;
    QPushButton* m_dayButton;
    ItemRowsEditor* m_items;
    QLabel* m_grandTotal;
    QLabel* m_error;
};

} // namespace widgets
