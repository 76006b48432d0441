#pragma once
// One procedure of a patient, new or edited: which catalogue procedure, which teeth (dental edition), the
// price, the discount and notes. Writes nothing: the caller stores what it answers.

#include "models/dental_procedure.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"

#include <QDialog>
#include <QSet>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ArchChoice;
class DentitionCharts;

struct AddTreatmentInputs {
    QList<models::DentalProcedure> catalog;
    models::ToothChart chart;
    QString currency;
    std::optional<QString> dateOfBirth;
    QString patientId;
    std::optional<models::Treatment> existing;
};

class AddTreatmentDialog : public QDialog {
    Q_OBJECT
public:
    AddTreatmentDialog(const l10n::AppStrings& strings, AddTreatmentInputs inputs, QWidget* parent = nullptr);

    // The typed amount: 0 when empty or when the field refuses the text (Save is off then).
    static double typedAmount(const QString& text);
    // Why Save is off for the price or the discount as typed; empty when both read.
    QString amountRefusal() const;

    void pickProcedure(const models::DentalProcedure& procedure);
    void toggleTooth(int tooth);

    std::optional<models::DentalProcedure> chosen() const { return m_chosen; }
    QSet<int> teeth() const { return m_teeth; }
    QPushButton* procedureField() const { return m_procedureField; }
    QLabel* emptyCatalogNote() const { return m_noProcedures; }
    QLineEdit* priceField() const { return m_price; }
    QLineEdit* discountField() const { return m_discount; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QLabel* netLine() const { return m_net; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* saveButton() const { return m_save; }
    ArchChoice* archChoice() const { return m_archChoice; }
    DentitionCharts* charts() const { return m_charts; }
    // The record Save builds from what is on screen; none without a chosen procedure.
    std::optional<models::Treatment> built() const;
    std::optional<models::Treatment> result() const { return m_result; }

private:
    void refresh();

    const l10n::AppStrings& m_strings;
    AddTreatmentInputs m_inputs;
    std::optional<models::DentalProcedure> m_chosen;
    bool m_repicked = false;
    QSet<int> m_teeth;
    QLabel* m_noProcedures;
    QPushButton* m_procedureField;
    QPushButton* m_reset = nullptr;
    ArchChoice* m_archChoice = nullptr;
    DentitionCharts* m_charts = nullptr;
    QLineEdit* m_price;
    QLineEdit* m_discount;
    QLabel* m_amountError = nullptr;
    QLabel* m_net;
    QPlainTextEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_save;
    std::optional<models::Treatment> m_result;
};

std::optional<models::Treatment> showAddTreatmentDialog(
    QWidget* context, const l10n::AppStrings& strings, AddTreatmentInputs inputs);

} // namespace widgets
