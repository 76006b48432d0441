#pragma once

#include "models/installment_plan.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/share/share_service.h"
#include "widgets/bottom_sheet.h"
#include "widgets/money/collect_total_dialog.h"
#include "widgets/money/procedure_receipt.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

namespace desk {
class QueueCompactList;
}

// Who collects from whom, as the callers of the money sheets know it.
struct PatientSheetInput {
    bool mayEditAmounts = false; // the user counts as a doctor
    QString userId;
    QString userName;
    QString patientId;
    QString patientName;
    std::optional<QString> patientPhone;
    std::optional<int> patientAge;
    // Only this doctor's procedures and share of the money; the plan and the invoices are left out.
    std::optional<QString> doctorId;
};

// The figures of the collect sheet over the procedures of its scope.
struct CollectSheetFigures {
    QList<models::Treatment> billable; // completed and still owing, in the order given
    double charged = 0; // net price of every completed procedure, paid ones included
    double paid = 0;
    double toCollect = 0;

    static CollectSheetFigures from(const QList<models::Treatment>& scoped);
};

// One patient's completed procedures that still owe money: tap one to collect for it, or collect for all of
// them at once (with a monthly plan for the rest when no doctor scope applies), then print a receipt; the
// invoice prints what is still owed. The sheet writes nothing itself: every amount goes through the
// treatments service, each collection in its own transaction.
class PatientCollectSheet : public BottomSheet {
    Q_OBJECT
public:
    enum class State { loading, failed, empty, ready };

    PatientCollectSheet(QWidget* parent, const l10n::AppStrings& strings, cloud::Database database,
                        PatientSheetInput input, services::ShareService share = services::ShareService());

    // Reads the procedures, the currency, the plan and the age; a failure shows the failure with a retry.
    QCoro::Task<void> load(bool showSpinner = true);
    // A row's tap: the amount dialog, then the collection.
    QCoro::Task<void> collectOne(models::Treatment treatment);
    // The collect button: the total dialog, then the collection.
    QCoro::Task<void> collectAll();
    // What follows each dialog's answer (also what the tests drive).
    QCoro::Task<void> recordOne(models::Treatment treatment, double amount);
    QCoro::Task<void> recordAll(CollectTotalResult answer);
    QCoro::Task<void> printInvoice();

    State state() const { return m_state; }
    const CollectSheetFigures& figures() const { return m_figures; }
    QString currency() const { return m_currency; }
    const std::optional<models::InstallmentPlan>& plan() const { return m_plan; }
    // The receipt last offered after a collection.
    const std::optional<ProcedureReceipt>& offeredReceipt() const { return m_offered; }

    QPushButton* collectButton() const { return m_collect; }
    QPushButton* printInvoiceButton() const { return m_print; }
    QPushButton* retryButton() const { return m_retry; }
    desk::QueueCompactList* rows() const { return m_rows; }
    QLabel* totalLine() const { return m_totalLine; }
    QLabel* toCollectLine() const { return m_toCollectLine; }
    QLabel* messageLabel() const { return m_message; }

private:
    void showState();
    void fail(const QString& logLine, std::exception_ptr error);
    QCoro::Task<void> offerReceipt(QSet<QString> ids, std::optional<double> recorded);
    ProcedureReceipt receiptOf(const QList<models::Treatment>& procedures) const;

    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    PatientSheetInput m_input;
    services::ShareService m_share;

    State m_state = State::loading;
    QList<models::Treatment> m_scoped;
    CollectSheetFigures m_figures;
    QString m_currency = QStringLiteral("IQD");
    std::optional<models::InstallmentPlan> m_plan;
    std::optional<int> m_age;
    std::optional<ProcedureReceipt> m_offered;
    int m_loadNumber = 0;
    bool m_busy = false;

    QStackedWidget* m_pages;
    QLabel* m_message;
    QPushButton* m_retry;
    desk::QueueCompactList* m_rows;
    QLabel* m_totalLine;
    QLabel* m_toCollectLine;
    QPushButton* m_print;
    QPushButton* m_collect;
};

// Opens the sheet over the calling screen; completes when it closes (the caller then refreshes its figures).
// Without a database, the signed-in clinic's.
QCoro::Task<void> showPatientCollectSheet(QWidget* parent, const l10n::AppStrings& strings, PatientSheetInput input,
                                     std::optional<cloud::Database> database = std::nullopt,
                                     services::ShareService share = services::ShareService());

} // namespace widgets
