#pragma once

#include "models/app_user.h"
#include "models/patient.h"
#include "platform/cloud/document_snapshot.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"

#include <QDate>
#include <QDialog>
#include <QTime>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class BusyButton;
class PatientListModel;

// Finds a patient and puts them into a day's queue (or registration), with the doctor, price, follow-up,
// place at the top, a scheduled slot and a message to the patient. Closes with kNewPatient when the user
// asks to register someone new, with Accepted after a successful add, and Rejected on Cancel.
class QueueAddPatientDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNewPatient = 2;
    static constexpr int kDebounceMs = 450;
    static constexpr int kFirstLimit = 10;
    static constexpr int kMoreStep = 60;

    QueueAddPatientDialog(const l10n::AppStrings& strings, models::AppUser user, services::QueueService queue,
                          QDate day, bool registrationEnabled, QWidget* parent = nullptr);
    ~QueueAddPatientDialog() override;

    // The pure rules of the form, for tests and the screen alike.
    static std::optional<int> daysBetween(const std::optional<QDateTime>& lastVisit, QDate day);
    static bool inRevisitWindow(int windowDays, const std::optional<int>& days);
    // The price the form sends: the typed number, else none outside the window, else 0 with the follow-up
    // tick, else the clinic's price (possibly none).
    static std::optional<double> resolvedPrice(const QString& typed, bool inWindow, bool followUpTicked,
                                               const std::optional<double>& defaultPrice);
    static bool selfAssigns(const models::AppUser& user) { return user.isDoctor() && !user.isAdmin(); }

    // The state, for tests.
    QLineEdit* searchField() const { return m_search; }
    QListView* results() const { return m_results; }
    QPushButton* loadMoreButton() const { return m_loadMore; }
    QComboBox* doctorChoice() const { return m_doctor; }
    QCheckBox* followUpTick() const { return m_followUp; }
    QCheckBox* topTick() const { return m_top; }
    QLineEdit* priceField() const { return m_price; }
    BusyButton* addButton() const { return m_add; }
    QPushButton* registrationButton() const { return m_toRegistration; }
    const std::optional<models::Patient>& selectedPatient() const { return m_selected; }
    int searchCount() const { return m_searchesSent; }
    void selectPatient(const models::Patient& patient);
    void setSlot(QDate day, QTime time);
    QCoro::Task<void> submit(QString stage);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSearchChanged();
    void markResult(int row);
    void chooseMarked();
    void focusFirstField();
    QCoro::Task<void> searchPatients(QString text);
    QCoro::Task<void> loadMore();
    QCoro::Task<void> loadLastVisit(models::Patient patient);
    QCoro::Task<void> loadDefaultPrice();
    QCoro::Task<void> loadDoctors();
    QCoro::Task<void> notifyPatient(models::Patient patient);
    void pickSlot();
    void clearSelection();
    void refreshForm();
    void showResults();
    QDate targetDay() const { return m_slotDay.value_or(m_day); }

    const l10n::AppStrings& m_strings;
    models::AppUser m_user;
    services::QueueService m_queue;
    services::PatientService m_patients;
    QDate m_day;
    bool m_registrationEnabled;

    QList<models::Patient> m_list;
    std::optional<cloud::DocumentSnapshot> m_cursor;
    int m_limit = kFirstLimit;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_answeredOffline = false; // the last search found nothing in this computer's copy during a cut
    bool m_loadingMore = false;
    int m_generation = 0;
    int m_searchesSent = 0;
    // Enter was pressed before the typed search answered: choose its first patient when it does.
    bool m_chooseWhenFound = false;
    std::optional<models::Patient> m_selected;
    std::optional<QDateTime> m_lastVisit;
    bool m_lastVisitLoaded = false;
    std::optional<double> m_defaultPrice;
    int m_revisitWindow = 0;
    QList<models::AppUser> m_doctors;
    std::optional<QDate> m_slotDay;
    std::optional<QTime> m_slotTime;

    QTimer* m_debounce;
    QLineEdit* m_search;
    QLabel* m_status;
    QListView* m_results;
    PatientListModel* m_resultsModel;
    QPushButton* m_loadMore;
    QWidget* m_searchBox;
    QWidget* m_form;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_selectedName;
    QLabel* m_selectedPhone;
    QComboBox* m_doctor;
    QCheckBox* m_message;
    QCheckBox* m_top;
    QCheckBox* m_followUp;
    QLabel* m_followUpHint;
    QLineEdit* m_price;
    QPushButton* m_toRegistration;
    QPushButton* m_slot;
    BusyButton* m_add;
};

// The whole flow of the desk and the doctor's screen: the dialog, and when the user asks for a new patient,
// the registration dialog (newPatient answers the saved patient, or none), then that patient into the
// day's queue. Refusals show in a red bar over parent.
using NewPatientDialog = std::function<std::optional<models::Patient>(QWidget* parent)>;
void showAddToQueueDialog(QWidget* parent, const l10n::AppStrings& strings, QDate day, services::QueueService queue,
                          models::AppUser user, bool registrationEnabled, NewPatientDialog newPatient);

} // namespace widgets
