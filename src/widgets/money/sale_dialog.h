#pragma once

#include "models/patient.h"
#include "models/sale.h"
#include "platform/cloud/database.h"

#include <QDate>
#include <QDialog>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

class FieldPair;
class ItemRowsEditor;

// The form of a new or edited sale: the customer (typed or picked), phone, invoice number and day; the items
// sold; the patient's visits the invoice documents (already paid); the totals; and the method, with the
// number of months for instalments. It writes nothing: Save closes it with the Sale, which the money page
// writes. The totals, the instalment preview and the schedule count only the lines a save keeps.
class SaleDialog : public QDialog {
    Q_OBJECT
public:
    // The pickers the form opens; tests answer them without a dialog.
    using PatientPick = std::function<std::optional<models::Patient>()>;
    using VisitPick = std::function<std::optional<models::SaleItem>(std::optional<QString> patientId, QString name)>;

    SaleDialog(const l10n::AppStrings& strings, QString currency, QString userId, std::optional<models::Sale> editing,
               cloud::Database database, QWidget* parent = nullptr);

    std::optional<models::Sale> result() const { return m_result; }
    void setPickers(PatientPick patient, VisitPick visit);

    // The form's actions, as its buttons run them.
    void pickPatient();
    void addVisit();
    void setMethod(const QString& method);
    void save();

    // What the form shows.
    double customTotal() const;
    double visitTotal() const;
    QString previewText() const; // the instalment preview; empty when nothing shows
    QString errorText() const;
    QDate day() const { return m_day; }
    void setDay(QDate day);
    const QList<models::SaleItem>& visitLines() const { return m_visits; }
    std::optional<QString> linkedPatientId() const { return m_patientId; }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* invoiceField() const { return m_invoice; }
    QLineEdit* monthsField() const { return m_months; }
    QPushButton* dayButton() const { return m_dayButton; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* grandTotalLabel() const { return m_grandTotal; }
    QLabel* toCollectLabel() const { return m_toCollect; }
    ItemRowsEditor* items() const { return m_items; }
    FieldPair* phonePair() const { return m_pair; }
    QWidget* monthsRow() const { return m_monthsRow; }

private:
    void refresh();
    void rebuildVisitTiles();

    const l10n::AppStrings& m_strings;
    QString m_currency;
    QString m_userId;
    std::optional<models::Sale> m_editing;
    cloud::Database m_database;
    PatientPick m_pickPatient;
    VisitPick m_pickVisit;

    std::optional<QString> m_patientId;
    QList<models::SaleItem> m_visits;
    QString m_method;
    QDate m_day;
    std::optional<models::Sale> m_result;

    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_invoice;
    FieldPair* m_pair;
    QPushButton* m_dayButton;
    QVBoxLayout* m_visitTiles;
    ItemRowsEditor* m_items;
    QLabel* m_grandTotal;
    QLabel* m_toCollect;
    QButtonGroup* m_methods;
    QWidget* m_monthsRow;
    QLineEdit* m_months;
    QLabel* m_preview;
    QLabel* m_error;
    QPushButton* m_save;
};

} // namespace widgets
