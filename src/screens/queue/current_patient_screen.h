#pragma once

#include "models/app_user.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "screens/patient_record/record_hooks.h"
#include "screens/queue/current_patient_details.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace cloud {
class Subscription;
}
namespace services {
class ChangeFollower;
}
namespace l10n {
class LocaleProvider;
}

namespace screens {

class CurrentPatientCard;
class CurrentPatientSection;

// Where the doctor's screen leads: the shell's pages and the dialogs other pages own. An empty action
// leaves its button without effect.
struct CurrentPatientActions {
    std::function<void()> showCurrentPatient;
    std::function<void()> showCompletedQueue;
    std::function<void()> openCalendar;
    // The all-day visit workspace of the shell.
    std::function<void()> openWorkspace;
    // Asks for a patient under the title; none when nobody was chosen.
    std::function<QCoro::Task<std::optional<models::Patient>>(QWidget* parent, QString title)> pickPatient;
    std::function<void(QWidget* parent)> addPatient;
    std::function<void(QWidget* parent)> addToQueue;
};

// The doctor's live view of today's queue: the patients in the room as cards, the next ones waiting and
// those finished today, and the calls of the clinic day (Next Patient, Start Visit, complete). It follows
// today's queue onto the next day at midnight. In the dental edition with several practising doctors, a
// doctor who is not an administrator sees only the entries assigned to him.
class CurrentPatientScreen : public QWidget {
    Q_OBJECT
public:
    CurrentPatientScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
        CurrentPatientActions actions, QWidget* parent = nullptr);
    ~CurrentPatientScreen() override;

    // What the screen shows, for tests.
    bool isLoading() const { return m_loading; }
    const QList<models::QueueEntry>& inRoom() const { return m_inRoom; }
    const QList<models::QueueEntry>& waiting() const { return m_waiting; }
    const QList<models::QueueEntry>& recentlyCompleted() const { return m_recentlyCompleted; }
    int completedCount() const { return m_completedCount; }
    int doctorCount() const { return m_doctorCount; }
    std::optional<CurrentPatientDetails> detailsFor(const QString& entryId) const;
    QList<CurrentPatientCard*> cards() const;
    QPushButton* nextPatientButton() const { return m_next; }
    QPushButton* emptyPanelButton() const { return m_emptyButton; }
    CurrentPatientSection* waitingSection() const { return m_waitingSection; }
    CurrentPatientSection* completedSection() const { return m_completedSection; }
    QLabel* roomCountLabel() const { return m_roomCount; }

    // The screen's actions, as its buttons run them.
    QCoro::Task<void> _startNextPatient();
    QCoro::Task<void> _startVisitForAnyPatient();
    QCoro::Task<void> _completePatient(models::QueueEntry entry);
    QCoro::Task<void> _openQueueEntryInWorkspace(models::QueueEntry entry);
    QCoro::Task<void> _openWorkspace();
    void _openVisitNote(const models::QueueEntry& entry);
    QCoro::Task<void> _openVisitNoteFromHere(models::QueueEntry entry);
    void _followTodayVisit(const QString& entryId, const QString& patientId);
    // Opens the visit workspace as a page of this window on the patient's visit (today's, when given) and,
    // once the page closes, shows what it changed.
    QCoro::Task<void> _pushVisitNote(
        std::optional<models::Visit> visit, QString patientId, QString patientName, std::optional<QString> entryId);
    void _loadData();
    void _refreshDetails();

    // Keeps only the entries the user may see (the dental edition's own-entries rule).
    static QList<models::QueueEntry> visibleTo(
        const models::AppUser& user, int doctorCount, const QList<models::QueueEntry>& entries);
    // The five most recently finished, newest first.
    static QList<models::QueueEntry> recentlyCompletedOf(const QList<models::QueueEntry>& entries);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _subscribe();
    QCoro::Task<void> _loadDoctorCount();
    void _applyQueue(const QList<models::QueueEntry>& entries);
    QCoro::Task<void> _loadEntryDetails(models::QueueEntry entry);
    static QCoro::Task<CurrentPatientDetails> _readDetails(cloud::Database database, QString patientId);
    QCoro::Task<void> _readDetailsAgain(QString entryId, QString patientId);
    void _forgetDetails();
    void rebuildLists();
    void placeSections();
    QWidget* buildLauncher();

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    CurrentPatientActions m_actions;

    bool m_loading = true;
    QList<models::QueueEntry> m_inRoom;
    QList<models::QueueEntry> m_waiting;
    QList<models::QueueEntry> m_recentlyCompleted;
    int m_completedCount = 0;
    int m_doctorCount = 1;
    QHash<QString, CurrentPatientDetails> m_details;
    QSet<QString> m_loadingIds;
    int m_detailsGeneration = 0;
    std::unique_ptr<cloud::Subscription> m_queueSubscription;
    QHash<QString, std::shared_ptr<cloud::Subscription>> m_todayWatches; // by queue entry id
    QHash<QString, std::shared_ptr<services::ChangeFollower>> m_detailFollowers; // by queue entry id
    QHash<QString, int> m_detailReads; // the newest read again of each entry's details

    QStackedLayout* m_body;
    QWidget* m_progress;
    QWidget* m_content;
    QLabel* m_roomCount;
    QPushButton* m_next;
    QWidget* m_cardsArea;
    QHBoxLayout* m_cardsRow;
    QWidget* m_emptyPanel;
    QPushButton* m_emptyButton;
    QBoxLayout* m_sections;
    CurrentPatientSection* m_waitingSection;
    CurrentPatientSection* m_completedSection;
};

} // namespace screens
