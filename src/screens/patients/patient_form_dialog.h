#pragma once

#include "screens/patients/patient_form.h"
#include "widgets/form_dialog.h"

#include <optional>

class QScrollArea;

namespace l10n {
class AppStrings;
}

namespace screens {

// What the add and edit dialogs share: the scrolling patient form 450 wide under the title, Cancel and Save,
// the date-of-birth picker, no closing while a save runs, and a portal password that is dropped when the
// dialog closes.
class PatientFormDialog : public widgets::FormDialog {
    Q_OBJECT
public:
    PatientForm* form() const { return m_form; }
    bool isSaving() const { return isBusy(); }

    // From 1 January 1900 to today, starting at the field's date or 1 January thirty years ago.
    void pickDateOfBirth();

public slots:
    void reject() override;
    void done(int result) override;

protected:
    PatientFormDialog(const QString& title, const l10n::AppStrings& strings, const PatientForm::Options& options,
                      QWidget* parent);

    void closeEvent(QCloseEvent* event) override;
    void setSaving(bool saving);
    // The phone in its national form when a save may start: none while saving, for a blank name (nothing
    // shown) or for a number that is no mobile number once reduced to that form (its error shown). Both
    // dialogs test the reduced form, so "00" and nine digits is refused by either.
    // A visit price the field refuses is refused here too (its error shown).
    std::optional<QString> readyPhone();
    const l10n::AppStrings& strings() const { return m_strings; }

private:
    const l10n::AppStrings& m_strings;
    PatientForm* m_form;
    QScrollArea* m_scroll;
};

} // namespace screens
