#pragma once

#include "models/patient.h"
#include "services/patients/patient_service.h"
#include "widgets/patients/patient_list_controller.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class LoadFailedView;

// The search behind the workspace's patient search: with fewer than two characters typed it shows the first
// twelve patients by name, read once per dialog and never with a more row; a search asks for 10, and 60 more
// each time.
class PatientSearchController : public PatientListController {
    Q_OBJECT
public:
    static constexpr int kStartingListSize = 12;
    static constexpr int kMinimumQuery = 2;

    explicit PatientSearchController(services::PatientService service, QObject* parent = nullptr);

    // Every change of the field.
    void textChanged(const QString& text);
    // Enter in the field: the search at once when there is one to run.
    void enterPressed(const QString& text);
    int pageReads() const { return *m_pageReads; }

protected:
    QCoro::Task<services::PatientPage> readPage(std::optional<cloud::DocumentSnapshot> after) const override;

private:
    services::PatientService m_searchService;
    std::shared_ptr<std::optional<QList<models::Patient>>> m_startingList;
    std::shared_ptr<int> m_pageReads;
};

// Finds any patient of the clinic to open in a tab, or hands over to registration ("Add Patient").
class PatientSearchDialog : public QDialog {
    Q_OBJECT
public:
    PatientSearchDialog(const l10n::AppStrings& strings, services::PatientService service, QWidget* parent = nullptr);

    std::optional<models::Patient> chosen() const { return m_chosen; }
    bool wantsNewPatient() const { return m_newPatient; }

    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    QPushButton* addPatientButton() const { return m_add; }
    PatientSearchController* controller() const { return m_controller; }
    bool showsError() const;
    bool showsEmptyText() const;
    bool showsProgress() const;
    void choose(int row);

private:
    void updateBody();

    const l10n::AppStrings& m_strings;
    PatientSearchController* m_controller;
    QLineEdit* m_search;
    QPushButton* m_add;
    QStackedLayout* m_body;
    QWidget* m_progress;
    LoadFailedView* m_error;
    QLabel* m_empty;
    QListView* m_list;
    std::optional<models::Patient> m_chosen;
    bool m_newPatient = false;
};

// Opens the search modally in direction: the chosen patient; after "Add Patient", the patient addPatient
// registered (none when it registered nobody); nothing otherwise.
std::optional<models::Patient> showPatientSearchDialog(QWidget* parent, const l10n::AppStrings& strings,
    Qt::LayoutDirection direction, services::PatientService service,
    std::function<std::optional<models::Patient>(QWidget* parent)> addPatient);

} // namespace widgets
