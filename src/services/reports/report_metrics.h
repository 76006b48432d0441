#pragma once
// The printed form of a report: its label and value rows in order, built from one loaded record. Rows with
// equal labels are all kept (two doctors of one name print as two rows).

#include "services/pdf/pdf_service.h"
#include "services/reports/report_results.h"

#include <optional>

namespace l10n {
class AppStrings;
}

namespace services::reports {

// The table filters of the visits report; the visits rows count what the table shows.
struct VisitFilters {
    std::optional<QString> status;
    std::optional<QString> doctor;
};

QString reportTitle(const l10n::AppStrings& strings, ReportType type);
// The label of a stored queue status; an unknown status shows as stored.
QString visitStatusLabel(const l10n::AppStrings& strings, const QString& status);

// "<total>   (<visit>: <money>، <procedure>: <money>، ...)", or the total alone.
QString _patientPrintLine(const l10n::AppStrings& strings, const models::PatientCollections& row,
                          const QString& currency);

PdfPairs reportMetrics(const l10n::AppStrings& strings, const ReportResult& result, const VisitFilters& filters = {});

} // namespace services::reports
