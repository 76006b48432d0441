#pragma once
// Long documents written by a helper program of our own (orvane-print, built and installed beside the
// application). The window's process hands it the document's description in a private temporary folder and
// reads back the PDF it writes there; whatever laying out and writing hundreds of pages took in memory goes
// with the helper when it ends, instead of staying in this process's heaps.

#include "services/pdf/pdf_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class QDataStream;

namespace pdf {
class PdfJob;
}

namespace services {

// A document the helper writes, in the clinic frame it is printed in.
struct PdfHelperRequest {
    enum class Kind { finance, report };
    Kind kind = Kind::finance;
    PdfBranding branding;
    PdfFinanceInput finance; // the finance summary; its job stays in this process
    PdfReportInput report;
};

void writePdfHelperRequest(QDataStream& out, const PdfHelperRequest& request);
// None when the bytes are not a description this program writes.
std::optional<PdfHelperRequest> readPdfHelperRequest(QDataStream& in);

class PdfHelperProgram {
public:
    // The helper to start: the one set, else orvane-print beside the running program. Empty: none, every
    // document is written in this process.
    static QString path();
    // Tests and benches point at a helper of their choice; none returns to the one beside the program.
    static void setPath(std::optional<QString> path);
};

// The document written by the helper, its pages reported to the job (when there is one). None, with a debug
// line, when the helper cannot be started or fails: the caller writes the document itself. Cancelling the
// job ends the helper at once and throws PdfCancelled.
QCoro::Task<std::optional<QByteArray>> writeWithPdfHelper(PdfHelperRequest request, std::shared_ptr<pdf::PdfJob> job);

// The helper's side: reads the description at documentPath, writes the PDF to pdfPath, and reports each
// percent of the pages written as a line "progress <done> <pages>" on its standard output. Returns the
// program's exit code (0 once the file is written); a failure is told on the standard error.
int servePdfHelperRequest(const QString& documentPath, const QString& pdfPath);

} // namespace services
