#pragma once

#include "models/app_user.h"
#include "models/patient.h"
#include "services/patients/patient_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace l10n {
class LocaleProvider;
}
namespace services {
class ChangeFollower;
}
namespace widgets {
class LoadFailedView;
class PatientListController;
}

namespace screens {

// The patients page of the shell: every patient of the clinic by name, searched as the user types and paged
// with a load-more row, with the button that registers a new patient. A click on a card asks for the
// patient's record (openRecordRequested); whoever builds the record hands it to pushRecord, and the list is
// read again when the record closes.
class PatientsScreen : public QWidget {
    Q_OBJECT
public:
    PatientsScreen(models::AppUser user, const l10n::LocaleProvider& locale, std::function<void()> showCurrentPatient,
                   QWidget* parent = nullptr, services::PatientService service = services::PatientService());
    ~PatientsScreen() override;

    const models::AppUser& user() const { return m_user; }
    // The shell's show-current-patient callback, for the record screen.
    const std::function<void()>& showCurrentPatient() const { return m_showCurrentPatient; }

    // Shows a record screen over the list (the screen takes it); when it is destroyed the list comes back
    // and is read again, so a change or removal made there shows at once.
    void pushRecord(QWidget* record);
    QWidget* record() const { return m_record; }

    void refresh();
    void openAddDialog();
    void clearSearch();

    // For tests.
    widgets::PatientListController* controller() const { return m_controller; }
    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QToolButton* refreshButton() const { return m_refresh; }
    bool showsFailure() const;
    bool showsEmptyView() const;
    bool showsProgress() const;

signals:
    void openRecordRequested(const models::Patient& patient);

private:
    void updateBody();
    void updateClearButton();
    void followShown();

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    std::function<void()> m_showCurrentPatient;
    widgets::PatientListController* m_controller;
    QStackedLayout* m_pages;
    QWidget* m_listPage;
    QPointer<QWidget> m_record;
    QMetaObject::Connection m_recordClosed;
    QLabel* m_title;
    QToolButton* m_refresh;
    QPushButton* m_add;
    QLineEdit* m_search;
    QAction* m_clear;
    QStackedLayout* m_body;
    QWidget* m_progress;
    widgets::LoadFailedView* m_failure;
    QWidget* m_empty;
    QLabel* m_emptyText;
    QListView* m_list;
    services::ChangeFollower* m_follower;
    QString m_followed; // what the follower follows now
};

} // namespace screens
