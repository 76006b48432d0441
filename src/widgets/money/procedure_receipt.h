#pragma once
// The printed receipt of a patient's procedures: what each cost, what was paid and what is left. Built by the
// document service for the page the print dialog settles on and handed over through the share service, so
// "print to file" in that dialog gives the PDF as well.
//
//     widgets::ProcedureReceipt receipt;
//     receipt.currency = currency;
//     receipt.patientName = patient.fullName;
//     receipt.procedures = collected;
//     co_await widgets::offerProcedureReceipt(this, &strings, services::ShareService(), receipt, "[queue]");

#include "models/treatment.h"
#include "services/pdf/pdf_service.h"
#include "services/share/share_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

struct ProcedureReceipt {
    QString currency;
    std::optional<int> patientAge;
    QString patientName;
    QList<models::Treatment> procedures;
    // The document's title and the print job's name; empty: "Procedure receipt" (an invoice passes its own).
    QString title;
    // A checkout's own amounts and its earlier procedures.
    services::PdfProcedureReceiptOptions options;
    // Set when less was recorded than the user typed (the procedures owed less): the offer says how much.
    std::optional<double> recorded;
};

// The print dialog for the receipt under its title as job name; completes when the dialog is done.
// Failures of the document or the print service reach the caller. The catalogue is one of the process-wide
// ones and outlives the call.
QCoro::Task<void> printProcedureReceipt(services::ShareService share, const l10n::AppStrings* strings,
                                        ProcedureReceipt receipt);

// After money was taken: "Payment recorded." (and what was recorded, when less than typed) with the choice to
// print the receipt. Nothing without procedures
// or once the anchor is gone; a failed print is logged under the caller's tag and shown on the red bar.
QCoro::Task<void> offerProcedureReceipt(QPointer<QWidget> anchor, const l10n::AppStrings* strings,
                                        services::ShareService share, ProcedureReceipt receipt, QString logTag);

} // namespace widgets
