#pragma once
// What each report kind's loader answers: one record per (kind, period, scope). A screen shows a record
// whole and never mixes records of different loads.

#include "models/payment.h"
#include "models/payment_collections.h"
#include "models/queue_entry.h"
#include "services/reports/doctor_groupings.h"
#include "services/reports/report_figures.h"
#include "services/reports/report_periods.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace services::reports {

// In the order of the picker's source list; the text form is "ReportType." + the name.
enum class ReportType { visits, overview, attendance, money, collections, clinical, patients, doctors, growth,
                        treatments, referrals };
QString reportTypeName(ReportType type);
QString reportTypeText(ReportType type);

struct VisitsReport {
    QList<models::QueueEntry> visits; // newest day first, latest added first
    int seen = 0;
    int noShows = 0;
    QString currency;
};

struct OverviewReport {
    int seen = 0;
    qint64 newPatients = 0;
    int followUpsDone = 0;
    double revenue = 0;
    double expenses = 0;
    QMap<QString, int> dailyCounts; // day key -> completed entries; days without any are absent
    QStringList days; // the chart's days, at most 62
    QString currency;
};

struct AttendanceReport {
    AttendanceFigures figures;
    int seen = 0;
};

struct MoneyReport {
    QString currency;
    double revenue = 0;
    double expenses = 0;
    double revenuePerVisit = 0;
    int freeRevisits = 0;
    AmountPairs topExpenses;
    double salesCollected = 0;
    double salesOutstanding = 0;
    int salesCount = 0;
    AmountPairs revenueByDoctor;
    QMap<QString, int> proceduresByDoctor;
    QList<models::Payment> incomeRecords; // newest day first, unfiltered
    AmountPairs incomeBySource;
    int earningDoctors = 0;
    // The income list's filters (each offered with two choices or more) and what the list shows under each
    // pair of choices, worked out with the report: choosing one walks no year of records on the window's thread.
    QStringList doctorOptions; // trimmed names, sorted
    QStringList sourceOptions; // payment source keys
    struct ShownIncome {
        int count = 0;
        QList<models::Payment> first; // at most shownIncomeRecords, newest day first
    };
    static constexpr int shownIncomeRecords = 100;
    // By (doctor, source); an empty one: any.
    QMap<std::pair<QString, QString>, ShownIncome> shownIncome;
    ShownIncome shown(const std::optional<QString>& doctor, const std::optional<QString>& source) const;
};

struct CollectionsReport {
    QString currency;
    models::CollectionTotals totals;
    QList<models::PatientCollections> patients;
    bool showToday = false;
    models::CollectionTotals todayTotals;
    bool showMonth = false;
    models::CollectionTotals monthTotals;
};

struct ClinicalReport {
    int labOrdered = 0;
    int labCompleted = 0;
    int labPending = 0;
    int labAbnormal = 0;
    CountPairs topDiagnoses;
};

struct PatientsReport {
    Demographics demographics;
};

struct ReferralsReport {
    CountPairs sources;
    int total = 0;
    int newPatients = 0;
};

struct GrowthReport {
    QString currency;
    DateRange previous;
    int seen = 0;
    int previousSeen = 0;
    qint64 newPatients = 0;
    qint64 previousNewPatients = 0;
    double revenue = 0;
    double previousRevenue = 0;
    double expenses = 0;
    double previousExpenses = 0;
};

struct DoctorsReport {
    QList<DoctorStatsRow> rows;
    int seen = 0; // sum of the rows' seen
    QString currency;
};

struct TreatmentsReport {
    QString currency;
    double completedValue = 0;
    double collected = 0;
    double outstandingBalance = 0;
    int completed = 0;
    int unpaid = 0;
    int payments = 0;
    QList<DoctorCollectionRow> doctors;
    QList<CollectorRow> collectors;
    QList<ProcedureRow> procedures;
};

using ReportResult = std::variant<VisitsReport, OverviewReport, AttendanceReport, MoneyReport, CollectionsReport,
                                  ClinicalReport, PatientsReport, DoctorsReport, GrowthReport, TreatmentsReport,
                                  ReferralsReport>;

} // namespace services::reports
