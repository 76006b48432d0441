#pragma once

#include "models/app_user.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "models/treatment.h"
#include "models/visit.h"
#include "platform/cloud/database.h"
#include "services/share/share_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace cloud {
class Subscription;
}

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace widgets {
class ToothChartPanel;
class TreatmentPlanPanel;
} // namespace widgets

namespace screens {

class MedicalSection;

namespace record {
class FollowUpsCard;
class LabTestsTab;
class VisitItemsCache;
class VisitTimelineModel;
class VisitTimelineView;
} // namespace record

// The patient record: the coloured header with the patient's facts, money owed and actions, the open
// session banner, the medical section, the follow-ups card and the tabs (visit history, lab tests, and in
// the dental edition or with procedures the tooth chart and the plan). One page per patient; it leaves
// through closeRequested (back, a completed session, a removed patient).
class PatientDetailScreen : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { pending, failed, loaded };
    static constexpr int kContentMaxWidth = 860;
    static constexpr int kTabsBreakpoint = 700;

    PatientDetailScreen(models::Patient patient, models::AppUser user, const l10n::LocaleProvider& locale,
                        std::function<void()> onShowCurrentPatient = {}, QWidget* parent = nullptr);
    ~PatientDetailScreen() override;

    // Where printed and shared documents leave (tests record them).
    void setShareService(services::ShareService share) { m_share = std::move(share); }

    // What a person can see, for tests.
    const models::Patient& patient() const { return m_patient; }
    int selectedTab() const { return m_selectedTab; }
    QList<int> tabIndexes() const { return m_tabIndexes; }
    QStringList tabLabels() const;
    QWidget* tabAction() const { return m_tabAction; }
    bool actionsBesideTabs() const { return m_actionsBeside; }
    int contentWidth() const;
    LoadState visitsState() const { return m_visitsState; }
    LoadState treatmentsState() const { return m_treatmentsState; }
    std::optional<models::Visit> todayVisit() const { return m_todayVisit; }
    std::optional<models::QueueEntry> activeEntry() const { return m_activeEntry; }
    double treatmentBalance() const { return m_treatmentBalance; }
    double salesOutstanding() const { return m_salesOutstanding; }
    int doctorCount() const { return m_doctorCount; }
    QString currency() const { return m_currency; }
    QLabel* factsLabel() const { return m_facts; }
    QList<QPushButton*> pills() const { return m_pills; }
    QPushButton* pill(const QString& name) const;
    QToolButton* removeButton() const { return m_removeButton; }
    QWidget* sessionBanner() const { return m_banner; }
    MedicalSection* medicalSection() const { return m_medical; }
    record::FollowUpsCard* followUpsCard() const { return m_followUps; }
    record::VisitTimelineModel* timelineModel() const { return m_timelineModel; }
    record::VisitTimelineView* timelineView() const { return m_timelineView; }
    record::LabTestsTab* labTab() const { return m_labTab; }
    record::VisitItemsCache* itemsCache() const { return m_itemsCache; }
    QWidget* visitsBody() const { return m_visitsBody; }

    void setSelectedTab(int index);
    QString failureMessage(const std::exception_ptr& failure) const;

    // Loaders.
    void _refreshVisits();
    void _refreshLabTests();
    QCoro::Task<void> _loadCurrency();
    QCoro::Task<void> _loadDoctorCount();
    QCoro::Task<void> _loadBalance();
    void _followMoney();
    void _followRecord();
    QCoro::Task<void> _readPatientAgain();
    QCoro::Task<void> _reloadHistory();
    void _readHistoryAfterEdit();
    QCoro::Task<void> _loadActiveEntry();
    std::optional<QString> _doctorId() const;

    // Actions.
    QCoro::Task<void> _openNewVisit();
    QCoro::Task<void> _showEditVisitDialog(models::Visit visit);
    QCoro::Task<void> _showPrintOptionsDialog(models::Visit visit);
    QCoro::Task<void> _shareVisitSummary(models::Visit visit);
    QCoro::Task<void> _deleteVisit(models::Visit visit);
    QCoro::Task<void> _orderLabTest();
    QCoro::Task<void> _showUpdateLabTestDialog(models::LabTest test);
    void _showLabImages(const models::LabTest& test);
    QCoro::Task<void> _uploadLabResult(models::LabTest test);
    QCoro::Task<void> _completeVisit();
    QCoro::Task<void> _addToQueue();
    void _showAi();
    void _showAiChat();
    void _showSharePortalInfoPrompt();
    // Makes the portal login left pending at registration (the server was out of reach, or refused).
    QCoro::Task<void> _retryPortalLogin();
    QCoro::Task<void> _addOldRecord();
    QCoro::Task<void> _removePatient();
    void _editPatient();
    QCoro::Task<void> _openCollectSheet();
    QCoro::Task<void> _openStatementSheet();
    QCoro::Task<void> _afterMoneyMoved();

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildHeader(const l10n::AppStrings& s);
    void refreshHeader();
    void showPatient(const models::Patient& fresh);
    void refreshBanner();
    void refreshMedical();
    void refreshTabs();
    void refreshVisitsBody();
    void refreshVisitButton();
    void placeTabActions();
    QWidget* buildTabBody(int index);
    bool hasTabBody(int index) const;
    int missingTabBody() const; // the first offered tab without its body, else 0
    QWidget* addTabBody(int index);
    void scheduleTabBodies(bool afterPaint = true);
    void ensureTreatments();
    bool showsProcedures() const;
    bool isDoctor() const { return m_user.isDoctor(); }
    const l10n::AppStrings& strings() const;
    void leave();

    QCoro::Task<void> loadVisits(int run);
    QCoro::Task<void> loadTreatments(int run);
    static QCoro::Task<QList<models::LabTest>> labTestsOfVisit(cloud::Database database, QString patientId,
                                                               QString visitId);

    models::Patient m_patient;
    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    std::function<void()> m_onShowCurrentPatient;
    cloud::Database m_database;
    services::ShareService m_share;

    // State.
    int m_selectedTab = 0;
    QList<int> m_tabIndexes;
    LoadState m_visitsState = LoadState::pending;
    std::exception_ptr m_visitsFailure; // why the history could not be read
    QList<models::Visit> m_visits;
    std::optional<models::Visit> m_todayVisit;
    int m_visitsRun = 0;
    bool m_tabBodiesPending = false;
    bool m_historyStale = false; // changed elsewhere while a read was on its way
    LoadState m_treatmentsState = LoadState::pending;
    bool m_treatmentsAsked = false;
    QList<models::Treatment> m_treatments;
    QString m_currency = QStringLiteral("IQD");
    double m_treatmentBalance = 0;
    double m_salesOutstanding = 0;
    int m_balanceRun = 0;
    int m_doctorCount = 2;
    std::optional<models::QueueEntry> m_activeEntry;
    bool m_checkingRemoval = false;
    bool m_visitButtonEdit = false;

    // Views.
    QVBoxLayout* m_root = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_facts = nullptr;
    QWidget* m_pillBox = nullptr;
    QList<QPushButton*> m_pills;
    QPointer<QToolButton> m_removeButton;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_bannerSlot = nullptr;
    MedicalSection* m_medical = nullptr;
    QWidget* m_medicalSlot = nullptr;
    record::FollowUpsCard* m_followUps = nullptr;
    QWidget* m_tabsHeader = nullptr;
    QBoxLayout* m_tabsLayout = nullptr;
    QWidget* m_tabRow = nullptr;
    QWidget* m_tabAction = nullptr;
    bool m_actionsBeside = true;
    QStackedWidget* m_bodies = nullptr;
    QPointer<widgets::ToothChartPanel> m_chartPanel;
    QPointer<widgets::TreatmentPlanPanel> m_planPanel;
    QWidget* m_visitsBody = nullptr;
    QVBoxLayout* m_visitsColumn = nullptr;
    record::VisitItemsCache* m_itemsCache = nullptr;
    record::VisitTimelineModel* m_timelineModel = nullptr;
    record::VisitTimelineView* m_timelineView = nullptr;
    record::LabTestsTab* m_labTab = nullptr;
    std::unique_ptr<cloud::Subscription> m_moneyWatch;
};

// Opens the record of a patient as a full page over the window that holds anchor: the patient is read
// first; the page closes itself when the record leaves. Answers the page, or nullptr when the patient
// cannot be read (a red message is shown then).
QCoro::Task<PatientDetailScreen*> openPatientRecord(QWidget* anchor, QString patientId, models::AppUser user,
                                                    const l10n::LocaleProvider& locale,
                                                    std::function<void()> onShowCurrentPatient = {});

} // namespace screens
