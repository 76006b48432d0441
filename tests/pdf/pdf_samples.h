#pragma once
// Every document with sample contents, in English or Arabic and Kurdish: what the output tests read back and
// what the sample writer and the benchmark build.

#include "l10n/app_strings.h"
#include "services/pdf/pdf_service.h"

#include <QCoroTask>
#include <functional>

namespace pdf_testing {

struct PdfSample {
    QString name; // file name stem: "visit_summary"
    std::function<QCoro::Task<QByteArray>(services::PdfService&, pdf::PdfPageFormat)> build;
};

// The eight builders with contents in the catalogue's language; `rows` scales the tables.
QList<PdfSample> pdfSamples(const l10n::AppStrings& strings, int rows = 6);
// The drawing the summary fetches from the address "sample:drawing".
QByteArray pdfSampleDrawing();

} // namespace pdf_testing
