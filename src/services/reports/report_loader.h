#pragma once
// The reports' reads: one loader per report kind, each answering its own record for (period, scope). Every
// source of one loader starts at once and is awaited together; any failing source fails the load (the
// sources are the strict reads, so a failure never passes for an empty period).

#include "models/app_user.h"
#include "models/booking.h"
#include "models/expense.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/pricing_settings.h"
#include "models/sale.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/reports/report_results.h"

#include <QDateTime>
#include <memory>
#include <optional>
#include "services/visits/visit_service.h"

#include <QCoroTask>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace services::reports {

// Where a loader reads from. `of` binds the clinic's services; tests replace single reads.
struct ReportSources {
    template <class T>
    using Read = QCoro::Task<T>;

    // Day keys, both ends included; with fields only those are read (none: whole entries).
    std::function<Read<QList<models::QueueEntry>>(QString, QString, QStringList)> entries;
    std::function<Read<QList<models::Payment>>(QString, QString)> payments;
    std::function<Read<QList<models::Expense>>(QString, QString)> expenses;
    std::function<Read<QList<models::Sale>>(QString, QString)> sales;
    std::function<Read<QList<models::Booking>>(QString, QString)> bookings;
    std::function<Read<models::PricingSettings>()> pricing;
    std::function<Read<qint64>(QDate, QDate)> newPatientCount;
    std::function<Read<QList<models::Patient>>(QStringList, QStringList)> patientsByIds; // ids, fields
    std::function<Read<QList<models::Patient>>(QDate, QDate)> registeredBetween;
    std::function<Read<QList<models::LabTest>>(QDateTime, QDateTime)> labTests;
    // From, to, page size, the last of the previous page, fields.
    std::function<Read<VisitService::VisitPage>(QDate, QDate, int, std::optional<cloud::DocumentSnapshot>, QStringList)>
        visitsPage;
    std::function<Read<QList<models::Treatment>>(QDateTime, QDateTime)> completedTreatments;
    std::function<Read<QList<models::Treatment>>()> outstandingTreatments;
    std::function<Read<QHash<TreatmentKey, models::Treatment>>(QList<models::Payment>, QList<models::Treatment>)>
        treatmentsForPayments;
    std::function<Read<QList<models::AppUser>>()> allUsers;

    static ReportSources of(const cloud::Database& database);
};

class ReportLoader {
public:
    static constexpr int visitPageSize = 1000;
    static constexpr int patientReadsInFlight = 8;

    // `strings` is one of the process-wide catalogues; `doctorId` the scope (none: the whole clinic).
    ReportLoader(ReportSources sources, const l10n::AppStrings& strings, std::optional<QString> doctorId,
                 std::shared_ptr<ReportPaymentsCache> paymentsCache = std::make_shared<ReportPaymentsCache>());

    const std::optional<QString>& doctorId() const { return m_doctorId; }
    // When the oldest payments a load of this loader (or of its copies) used were read: a list kept by the
    // page's cache is up to 60 seconds older than the load. None when no payments were used.
    std::optional<QDateTime> paymentsReadAt() const { return *m_paymentsReadAt; }

    QCoro::Task<ReportResult> load(ReportType type, DateRange range) const;

    QCoro::Task<VisitsReport> loadVisits(DateRange range) const;
    QCoro::Task<OverviewReport> loadOverview(DateRange range) const;
    QCoro::Task<AttendanceReport> loadAttendance(DateRange range) const;
    QCoro::Task<MoneyReport> loadMoney(DateRange range) const;
    QCoro::Task<CollectionsReport> loadCollections(DateRange range) const;
    QCoro::Task<ClinicalReport> loadClinical(DateRange range) const;
    QCoro::Task<PatientsReport> loadPatients(DateRange range) const;
    QCoro::Task<ReferralsReport> loadReferrals(DateRange range) const;
    QCoro::Task<GrowthReport> loadGrowth(DateRange range) const;
    QCoro::Task<DoctorsReport> loadDoctors(DateRange range) const;
    QCoro::Task<TreatmentsReport> loadTreatments(DateRange range) const;

    // The fields of a queue entry the figures of every kind but the visits list read: a year of entries is
    // read for them alone, most of a long read being the decoding of what no figure looks at.
    static const QStringList entryFigureFields;
    // Those and the visits list's own columns (a year's list is counted whole, its first rows shown).
    static const QStringList visitListFields;
    // The fields of a queue entry the patients report reads: who was seen (and by whom, for the scope).
    static const QStringList patientEntryFields;
    // The fields of a patient the patients report reads.
    static const QStringList patientFigureFields;
    // The fields of a visit the clinical report reads: a year of visits is paged through for its diagnoses.
    static const QStringList visitFigureFields;

    // The period's queue entries and payments with the scope applied (payments through the shared cache).
    // With fields, the entries hold only those (entryFigureFields: every figure but the visits list).
    QCoro::Task<QList<models::QueueEntry>> _entriesFor(QString start, QString end, QStringList fields = {}) const;
    QCoro::Task<QList<models::Payment>> _paymentsFor(QString start, QString end) const;
    // User id -> shown name; never fails (an empty map instead).
    QCoro::Task<QMap<QString, QString>> _loadStaffNames() const;

private:
    ReportSources m_sources;
    const l10n::AppStrings* m_strings;
    std::optional<QString> m_doctorId;
    std::shared_ptr<ReportPaymentsCache> m_paymentsCache;
    std::shared_ptr<std::optional<QDateTime>> m_paymentsReadAt = std::make_shared<std::optional<QDateTime>>();
};

} // namespace services::reports
