#pragma once

#include "models/app_user.h"
#include "models/installment_plan.h"
#include "models/patient.h"
#include "models/payment.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/reports/report_periods.h"
#include "services/share/share_service.h"
#include "widgets/desk/desk_list_page.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

class QLabel;

namespace cloud {
class Subscription;
}

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace services {
class ChangeFollower;
}

namespace widgets {
struct PatientSheetInput;
}

namespace screens {

// The clinic-wide desk for money owed on procedures: the period's completed procedures still to collect, the
// patients whose monthly plan is due, everything still unpaid (all three followed live, grouped by patient,
// doctor or day), and the history of procedure payments. From a row it opens the patient's collect sheet or
// statement, prints a receipt or sends a reminder; every amount is written by the sheets' services.
class ProceduresScreen : public widgets::desk::DeskListPage {
    Q_OBJECT
public:
    enum Workspace { toCollect = 0, due = 1, allRemaining = 2, paymentHistory = 3 };
    enum class GroupBy { patient, doctor, date };
    enum class PaymentView { allRecords, byPatient };

    struct DeskRow {
        QString id;
        QString patientId;
        QString groupLabel;
        QList<models::Treatment> treatments;
        double total = 0;
        double paid = 0;
        double owed = 0;
        bool settled() const { return owed <= 0; }
    };

    ProceduresScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                     services::ShareService share = services::ShareService(), QWidget* parent = nullptr);
    ~ProceduresScreen() override;

    // ---- state ----
    Workspace workspace() const { return m_workspace; }
    bool isWaiting() const { return m_waiting; }
    bool streamFailed() const { return bool(m_streamFailure); }
    bool isCut() const { return m_all.size() >= kLimit; }
    bool paymentsLoading() const { return m_paymentsLoading; }
    bool paymentsFailed() const { return bool(m_paymentsFailure); }
    int paymentLoads() const { return m_loadCounter; }
    std::optional<QString> doctorId() const;
    QString balanceKey() const;
    QList<DeskRow> rows() const;
    QList<models::Payment> listedPayments() const;
    QString collectorOf(const models::Payment& payment) const;
    bool patientsPending() const { return !m_pending.isEmpty(); }
    const services::DateRange& period() const { return m_period; }
    QLabel* cutNotice() const { return m_cutNotice; }
    widgets::desk::QueueTable* table() const { return m_table; }

    // ---- what the controls do ----
    void selectWorkspace(Workspace workspace);
    void setGroupBy(GroupBy group);
    void setShowAll(bool on);
    void setSearch(const QString& text);
    void setPeriod(const services::DateRange& period);
    void setPaymentView(PaymentView view);
    void setDoctorChoice(const std::optional<QString>& doctorId);
    void select(const std::optional<QString>& id);
    void setDoctorsForTesting(const QList<models::AppUser>& doctors);
    // quiet: read again after a payment written elsewhere, the history shown staying until the answer.
    QCoro::Task<void> loadPayments(bool force = false, bool quiet = false);
    QCoro::Task<void> openCollect(QString patientId);
    QCoro::Task<void> openStatement(QString patientId);
    QCoro::Task<void> printAllFor(QString patientId);
    QCoro::Task<void> printPayment(models::Payment payment);
    void sendReminder(const models::Patient& patient, double amount);
    // The reminder's text for a patient and an amount (the clinic's name, else "Orvane").
    QString reminderText(const models::Patient& patient, double amount) const;

    static constexpr int kLimit = 500;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const l10n::AppStrings& strings() const;
    void follow();
    void ensurePatients(const QList<models::Treatment>& treatments);
    QCoro::Task<void> loadBatch(QStringList ids);
    QCoro::Task<QString> patientName(QString patientId);
    QCoro::Task<void> loadDoctors();
    QList<models::Treatment> filtered() const;
    bool duePlan(const QString& patientId) const;
    QString nameOf(const QString& patientId) const;
    void refresh();
    void refreshBalances();
    void refreshPayments();
    void refreshPeriod();
    QWidget* emptyView(const QString& text) const;
    widgets::PatientSheetInput sheetInput(const QString& patientId, const QString& name) const;

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    services::ShareService m_share;
    QList<models::AppUser> m_doctors;
    bool m_doctorsFixed = false; // set by a test: the read list does not replace it
    std::optional<QString> m_adminChoice;
    std::optional<QString> m_selected;
    QString m_currency = QStringLiteral("IQD");
    bool m_showAll = false;
    QString m_search;
    Workspace m_workspace = toCollect;
    PaymentView m_paymentView = PaymentView::allRecords;
    GroupBy m_groupBy = GroupBy::patient;
    services::DateRange m_period;
    QHash<QString, std::optional<models::Patient>> m_patients;
    QHash<QString, std::optional<models::InstallmentPlan>> m_plans;
    QSet<QString> m_pending;
    std::unique_ptr<cloud::Subscription> m_stream;
    QString m_streamKey;
    QList<models::Treatment> m_all;
    bool m_waiting = true;
    // A read's failure stays shown until a read of that list succeeds.
    std::exception_ptr m_streamFailure;
    QList<models::Payment> m_payments;
    QHash<QString, QString> m_collectors;
    bool m_paymentsLoading = false;
    std::exception_ptr m_paymentsFailure;
    bool m_usersLoaded = false;
    std::optional<QString> m_loadedRange;
    int m_loadCounter = 0;
    services::ChangeFollower* m_paymentFollower = nullptr; // the shown history's period
    QString m_followedRange;

    QLabel* m_cutNotice;
};

} // namespace screens
