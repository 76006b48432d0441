#pragma once

#include "models/app_user.h"
#include "models/dental_account.h"
#include "models/dental_procedure.h"
#include "models/installment_plan.h"
#include "models/payment.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"
#include "models/vital_signs.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace services {

// What a printout of a visit adds about its procedures.
struct PrintExtras {
    std::optional<models::ToothChart> chart; // dental edition only
    QString currency = QStringLiteral("IQD");
    std::optional<QList<models::Treatment>> treatments;
};

// What one quick checkout stored.
struct QuickCheckoutResult {
    QList<models::Treatment> treatments; // old ones paid or still owing (oldest first), then the new lines
    double paid = 0;
    double totalDue = 0;
    QMap<QString, double> allocations; // treatment id -> amount
    QSet<QString> oldTreatmentIds;
    bool alreadyRecorded = false; // a retry found the checkout stored by an earlier attempt

    double remaining() const { return std::max(0.0, totalDue - paid); }
};

// The pure split of a checkout amount.
struct QuickCheckoutSplit {
    double paid = 0;
    QList<double> newShares; // cart order
    QList<double> oldShares; // given order
    double totalDue = 0;
};

// Document ids of one checkout, drawn once per cart: a retry of the same cart reuses them, so a checkout
// whose commit went unanswered is never stored twice.
struct QuickCheckoutIds {
    QStringList treatmentIds; // one per new line, cart order
    QString paymentId;
};

// What a single-procedure collection recorded: the amount may be less than asked when the procedure owed
// less (the caller tells the user).
struct CollectOutcome {
    models::Treatment treatment;
    double recorded = 0;
};

// The optional choices of a session collection. paymentId, drawn once per dialog
// (TreatmentService::newPaymentId), makes a retry after an unanswered commit harmless.
struct CollectSessionOptions {
    std::optional<QString> visitId;
    bool writeOffRemainder = false;
    std::optional<QString> paymentId;
    // A doctor's own view: the plan is left as it is (the sheet shows none).
    bool doctorScope = false;
    // Taken as a session closes (desk, patient record, visit editor). While the clinic lets only reception
    // collect, such a collection by anyone but a receptionist is refused ("permission-denied").
    bool endOfSession = false;
};

// A patient's procedures and their money: the account summary (a cache recomputed from all procedures after
// every change), the instalment plan, payments with per-procedure allocations, revisions of paid procedures,
// the clinic feature switches and the procedure catalogue. An instance holds only its database handle.
//
// Every operation that moves money runs in one transaction that re-reads what it changes; the collector
// stored on a payment is always the signed-in staff member of the database's app, whatever the caller
// passes. Failures: cloud::CloudError (role refusals are "permission-denied"), StateError (refusals,
// "not_signed_in"), std::invalid_argument (bad arguments).
class TreatmentService {
public:
    static constexpr double tolerance = 0.001; // a thousandth of a currency unit
    static constexpr int catalogCacheSeconds = 300;
    static constexpr int clinicStreamLimit = 500;

    explicit TreatmentService(cloud::Database database);

    // ---- references ------------------------------------------------------------------------------------
    cloud::CollectionRef _treatments(const QString& patientId) const;
    cloud::DocumentRef _account(const QString& patientId) const;
    cloud::DocumentRef _plan(const QString& patientId) const;

    // ---- treatments and the account --------------------------------------------------------------------
    QCoro::Task<QList<models::Treatment>> getTreatments(QString patientId) const;
    // That the patient's procedures changed, in any window: for a screen that reads them again.
    cloud::LiveStream<cloud::ResultChanged> treatmentChanges(const QString& patientId) const;
    QCoro::Task<QList<models::Treatment>> getTreatmentsForVisit(QString patientId, QString visitId) const;
    QCoro::Task<models::Treatment> addTreatment(models::Treatment treatment) const;
    static models::Treatment completedOnAdd(const models::Treatment& treatment,
                                            std::optional<QDateTime> now = std::nullopt);
    QCoro::Task<models::DentalAccount> updateTreatment(models::Treatment treatment,
                                                       std::optional<QString> currency = std::nullopt) const;
    // A procedure completed before keeps its first completion time.
    QCoro::Task<void> completeTreatment(models::Treatment treatment, std::optional<QString> doctorId = std::nullopt,
                                        std::optional<QString> doctorName = std::nullopt,
                                        std::optional<QString> visitId = std::nullopt) const;
    // With the procedure given, refuses (StateError, reasons on their own lines) one that carries money or a
    // discount. Without it, the stored procedure is checked all the same: one with money on it is removed
    // through the revision (its payments are taken back), never left with dangling allocations.
    QCoro::Task<void> deleteTreatment(QString patientId, QString treatmentId,
                                      std::optional<models::Treatment> treatment = std::nullopt,
                                      const l10n::AppStrings* strings = nullptr) const;
    static QStringList removalBlockers(const models::Treatment& treatment, const l10n::AppStrings& strings);
    QCoro::Task<models::DentalAccount> refreshAccount(QString patientId,
                                                      std::optional<QString> currency = std::nullopt) const;
    QCoro::Task<void> _syncPlanBalance(QString patientId, double balance) const;
    QCoro::Task<models::DentalAccount> getAccount(QString patientId) const;
    static models::DentalAccount accountFrom(const QList<models::Treatment>& treatments, const QString& currency);
    static QList<models::Treatment> sortedOldestFirst(const QList<models::Treatment>& treatments);

    // ---- clinic-wide queries ---------------------------------------------------------------------------
    QCoro::Task<QList<models::Treatment>> getOutstandingTreatments() const;
    QCoro::Task<QList<models::Treatment>> getCompletedTreatmentsForRange(QDateTime start, QDateTime end) const;
    // The same read, but a failure reaches the caller instead of an empty list.
    QCoro::Task<QList<models::Treatment>> _readCompletedTreatmentsForRange(QDateTime start, QDateTime end) const;
    cloud::LiveStream<QList<models::Treatment>> watchClinicTreatments(std::optional<QDateTime> from = std::nullopt,
                                                                      std::optional<QDateTime> to = std::nullopt,
                                                                      bool unpaidOnly = false) const;
    using TreatmentKey = std::pair<QString, QString>; // (patientId, treatmentId)
    QCoro::Task<QHash<TreatmentKey, models::Treatment>> getTreatmentsForPayments(
        QList<models::Payment> payments, QList<models::Treatment> known) const;
    static QCoro::Task<PrintExtras> printExtras(QString patientId, QString visitId);
    QCoro::Task<PrintExtras> printExtrasOn(QString patientId, QString visitId) const;

    // ---- instalment plans ------------------------------------------------------------------------------
    QCoro::Task<std::optional<models::InstallmentPlan>> getPlan(QString patientId) const;
    // The plan's creator is the signed-in staff member when the plan is new; setByUserId is kept for callers.
    QCoro::Task<std::optional<models::InstallmentPlan>> setPlanMonths(QString patientId, QString currency, int months,
                                                                      QString setByUserId, double balance) const;
    QCoro::Task<void> cancelPlan(QString patientId) const;
    QCoro::Task<void> recordPlanPayment(QString patientId, double amount, double remaining) const;
    static double _remainingAfter(const QList<models::Treatment>& treatments, double amount);

    // ---- collecting ------------------------------------------------------------------------------------
    // collectorId and collectorName are kept for callers: the payment names the signed-in staff member.
    using SessionOptions = CollectSessionOptions;
    // Whether the user may take the money as a session closes: anyone, unless the clinic lets only reception
    // collect; then only a user whose role is exactly "receptionist".
    static bool mayCollectAtSessionEnd(const models::AppUser& user);
    QCoro::Task<double> collectSession(QString collectorId, QString collectorName, QString currency,
                                       std::optional<QString> doctorId, std::optional<QString> doctorName,
                                       double amount, QString patientId, QString patientName,
                                       QList<models::Treatment> treatments, SessionOptions options = {}) const;
    QCoro::Task<CollectOutcome> collect(models::Treatment treatment, QString collectorId, QString collectorName,
                                        QString currency, QString patientName, double amount,
                                        std::optional<QString> paymentId = std::nullopt) const;
    QString newPaymentId() const;

    // ---- quick checkout --------------------------------------------------------------------------------
    QuickCheckoutIds drawQuickCheckoutIds(const QString& patientId, int newLines) const;
    QCoro::Task<QuickCheckoutResult> recordQuickCheckout(QString collectorId, QString collectorName, QString currency,
                                                         QList<models::Treatment> newLines,
                                                         QList<models::Treatment> oldTreatments, double amount,
                                                         QString patientId, QString patientName,
                                                         std::optional<QuickCheckoutIds> ids = std::nullopt) const;
    static QuickCheckoutSplit quickCheckoutAllocations(const QList<models::Treatment>& newLines,
                                                       const QList<models::Treatment>& oldTreatments, double amount);

    // ---- revisions -------------------------------------------------------------------------------------
    static QMap<QString, double> paymentShares(const models::Payment& payment);
    static QMap<QString, double> reversedShares(const QList<models::Payment>& payments);
    static bool paymentTouchesTreatment(const models::Payment& payment, const QString& treatmentId);
    QCoro::Task<void> reviseTreatmentAndResetPayments(models::Treatment corrected, QString currency,
                                                      bool remove = false) const;
    QCoro::Task<void> deleteTreatmentAndResetPayments(models::Treatment treatment, QString currency) const;
    // The desk's correction of a procedure payment's amount: one transaction re-reads the payment and the
    // procedures it paid, rescales the shares (each kept within what its procedure may still take, the last
    // absorbing rounding), rewrites them, then refreshes the account. Answers the amount now recorded.
    QCoro::Task<double> repriceTreatmentPayment(QString paymentId, double newAmount, QString currency) const;

    // ---- clinic feature switches (administrators only) -------------------------------------------------
    QCoro::Task<bool> loadProceduresEnabled() const;
    QCoro::Task<void> setProceduresEnabled(bool value) const;
    QCoro::Task<void> setQuickProcedureEnabled(bool value) const;
    QCoro::Task<void> setReceptionCollectsOnly(bool value) const;
    QCoro::Task<void> setReceptionFullAccess(bool value) const;
    QCoro::Task<void> setRequirePaymentBeforeClose(bool value) const;
    QCoro::Task<void> setReferralsEnabled(bool value) const;
    QCoro::Task<void> setPlainPaperPrinting(bool value) const;
    QCoro::Task<void> saveVitalSignsSettings(models::VitalSignsSettings settings) const;
    // Runs after every configuration write, so that a cached copy of the configuration elsewhere in this
    // window is read again (the clinic-day service installs it).
    static void setConfigurationWrittenHook(std::function<void()> hook);

    // ---- procedure catalogue ---------------------------------------------------------------------------
    // For pickers: a failed or malformed read is logged and gives the dental built-ins (medical: nothing);
    // the fallback is not cached. Never fails.
    QCoro::Task<QList<models::DentalProcedure>> getCatalog(bool includeInactive = false) const;
    // For the catalogue screen: every entry, and a failed or malformed read fails (CloudError or
    // std::runtime_error), so the screen refuses to save rather than write a fallback over the clinic's
    // entries. A missing document is no failure.
    QCoro::Task<QList<models::DentalProcedure>> getCatalogForEditing() const;
    // The clinic's catalogue document as any window or computer writes it, unconverted: for a screen that
    // reads it again.
    cloud::LiveStream<cloud::DocumentSnapshot> catalogChanges() const;
    static QList<models::DentalProcedure> mergeDentalCatalog(const QList<models::DentalProcedure>& clinicEntries);
    static const QList<models::DentalProcedure>& builtInProcedures();
    // Administrators only. Re-reads the stored entries first and refuses (StateError "catalog_changed") when
    // they differ from `basedOn` (what the screen last read), so a save never writes over entries added
    // meanwhile; duplicate codes are refused ("duplicate_code").
    QCoro::Task<void> saveCatalog(QList<models::DentalProcedure> entries,
                                  std::optional<QList<models::DentalProcedure>> basedOn = std::nullopt) const;
    // A code for a new entry: the name folded to [a-z0-9_] plus a number, never one of the taken codes.
    static QString newProcedureCode(const QString& name, const QSet<QString>& takenCodes,
                                    qint64 nowMillis = QDateTime::currentMSecsSinceEpoch());
    static void clearCatalogCache();
    static void setCatalogClockForTesting(std::function<QDateTime()> now);

    cloud::DocumentRef _configDoc() const;
    cloud::DocumentRef _catalogDoc() const;
    const cloud::Database& database() const { return m_database; }

private:
    QCoro::Task<void> _setFlag(QString key, bool value, bool ownerOnly = false) const;

    cloud::Database m_database;
};

} // namespace services
