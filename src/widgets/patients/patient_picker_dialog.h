#pragma once

#include "models/patient.h"
#include "services/patients/patient_service.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class PatientListController;

// Lets the user choose one patient of the clinic: a search field (name or phone, 450 ms after the last key)
// over a paged list by name with a load-more row. A click on a patient closes the picker with that patient;
// Escape, the window's close or a click outside close it with none.
//
// Typical use, from any screen:
//
//     if (const std::optional<models::Patient> patient =
//             widgets::PatientPickerDialog::pick(this, strings.startVisit(), strings))
//         startVisitFor(*patient);
//
// The picker reads through its own PatientService on the default cloud app unless one is given. After pick()
// returns, check that the calling widget still exists (guard it with a QPointer) before touching it.
class PatientPickerDialog : public QDialog {
    Q_OBJECT
public:
    PatientPickerDialog(const QString& title, const l10n::AppStrings& strings, QWidget* parent = nullptr,
                        services::PatientService service = services::PatientService());

    // Shows the picker modally; the chosen patient, or none when it was dismissed.
    static std::optional<models::Patient> pick(QWidget* parent, const QString& title, const l10n::AppStrings& strings);

    std::optional<models::Patient> chosen() const { return m_chosen; }

    // For tests and callers that drive it.
    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    PatientListController* controller() const { return m_controller; }
    bool showsEmptyText() const;
    bool showsProgress() const;

signals:
    // Emitted once, just before the picker closes with a patient.
    void patientChosen(const models::Patient& patient);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int row);
    void updateBody();

    const l10n::AppStrings& m_strings;
    PatientListController* m_controller;
    QLineEdit* m_search;
    QStackedLayout* m_body;
    QWidget* m_progress;
    QLabel* m_empty;
    QListView* m_list;
    std::optional<models::Patient> m_chosen;
    bool m_sized = false;
};

} // namespace widgets
