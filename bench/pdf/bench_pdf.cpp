// Times the printed documents: a three-page visit summary with a drawing and a tooth chart, a payment receipt
// on a roll, a forty-page patient statement, and the memory held after 200 summaries in a row.
//
//     build/bin/bench_pdf

#include "pdf_samples.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The service takes its branding and images through callbacks that return tasks. These coroutines
// complete at once with the value they were given, so no loading from a database or network is
// timed. The argument is taken by value and lives in the coroutine frame, so the caller's copy may
// go.
QCoro::Task<services::PdfBranding> benchBranding(services::PdfBranding branding) { co_return branding; }
QCoro::Task<std::optional<QByteArray>> benchImage(std::optional<QByteArray> bytes) { co_return bytes; }

// `pages` is kept by the layout observer and written whenever a document is laid out, so it has to
// outlive the returned service. In main it is declared before the service for that reason.
services::PdfService benchService(int* pages)
{
    services::PdfBranding branding{QStringLiteral("Bench Clinic"), QStringLiteral("07701234567"), std::nullopt, false, false};
    QFile logo(QStringLiteral(":/assets/logo.png"));
    if (logo.open(QIODevice::ReadOnly))
        branding.headerImage = logo.readAll();
    services::PdfService pdf([branding] { return benchBranding(branding); },
                             [](QString) { return benchImage(pdf_testing::pdfSampleDrawing()); });
    pdf.setLayoutObserver([pages](const pdf::PdfLayout& laid) { *pages = laid.pageCount; });
    return pdf;
}

// Median milliseconds of `runs` builds.
double benchMedianMs(const pdf_testing::PdfSample& sample, services::PdfService& pdf, pdf::PdfPageFormat format, int runs)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Waiting here runs the task to its end, so the sample covers the whole build and not just
        // its start.
        testing_support::waitFor(sample.build(pdf, format));
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Middle of the sorted times: 21 runs give index 10, the eleventh value. `runs` must be at
    // least 1, and an odd number gives a true median.
    return times[times.size() / 2];
}

// The sample of `index` whose table size gives at least `wantedPages` pages.
pdf_testing::PdfSample benchSampleWithPages(const l10n::AppStrings& s, int index, int wantedPages, services::PdfService& pdf,
                                            const int& pages, int* rowsOut)
{
    int rows = 4;
    while (true) {
        pdf_testing::PdfSample sample = pdf_testing::pdfSamples(s, rows).at(index);
        testing_support::waitFor(sample.build(pdf, pdf::PdfPageFormat::a4()));
        // `pages` was just written by the layout observer during the build above. The row limit
        // ends the search for a sample that does not grow, which may then have fewer pages than
        // wanted.
        if (pages >= wantedPages || rows > 4000) {
            *rowsOut = rows;
            return sample;
        }
        // Scales the rows by the pages still lacking, 3% short so as not to overshoot. With 4 rows
        // on 1 page and 3 wanted, 4 * 3 * 0.97 gives 11 rows; if those fill 2 pages, the next try
        // has 16. Near the goal the estimate can fall below the present count, and rows + 1 keeps
        // the loop advancing.
        rows = std::max(rows + 1, int(rows * (double(wantedPages) / std::max(1, pages)) * 0.97));
    }
}

long benchResidentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident size in memory pages: with 4096-byte pages, 1000 of them
    // make 4000 KB.
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Whether a Kurdish receipt's text reads back with the patient's name as written (1), not (0), or no reader
// is installed (-1).
int benchTextRoundTrip(services::PdfService& pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    const l10n::AppStringsCkb ckb;
    const pdf_testing::PdfSample receipt = pdf_testing::pdfSamples(ckb).at(2);
    file.write(testing_support::waitFor(receipt.build(pdf, pdf::PdfPageFormat::roll80mm())));
    // Closing flushes the buffered bytes, which the reader process needs to find a complete file.
    file.close();
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!reader.waitForFinished(30000) || reader.exitStatus() != QProcess::NormalExit)
        return -1;
    return QString::fromUtf8(reader.readAllStandardOutput()).contains(QStringLiteral("سارا ئەحمەد ڕەشید")) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    l10n::AppStringsEn en;
    int pages = 0;
    services::PdfService pdf = benchService(&pages);

    int summaryRows = 0;
    const pdf_testing::PdfSample summary = benchSampleWithPages(en, 0, 3, pdf, pages, &summaryRows);
    // Copied now, since the next build overwrites `pages`.
    const int summaryPages = pages;
    const double summaryMs = benchMedianMs(summary, pdf, pdf::PdfPageFormat::a4(), 21);

    const pdf_testing::PdfSample receipt = pdf_testing::pdfSamples(en).at(2);
    const double receiptMs = benchMedianMs(receipt, pdf, pdf::PdfPageFormat::roll80mm(), 51);

    int statementRows = 0;
    const pdf_testing::PdfSample statement = benchSampleWithPages(en, 6, 40, pdf, pages, &statementRows);
    const int statementPages = pages;
    const double statementMs = benchMedianMs(statement, pdf, pdf::PdfPageFormat::a4(), 5);

    // Warm-up builds fill caches and the allocator's pools first, so the growth measured over the
    // next 200 builds is not their one-time cost.
    for (int i = 0; i < 20; ++i)
        testing_support::waitFor(summary.build(pdf, pdf::PdfPageFormat::a4()));
    const long before = benchResidentKb();
    for (int i = 0; i < 200; ++i)
        testing_support::waitFor(summary.build(pdf, pdf::PdfPageFormat::a4()));
    const long after = benchResidentKb();

    const int roundTrip = benchTextRoundTrip(pdf);

    std::printf("bench pdf summary_pages=%d summary_ms=%.1f receipt_roll_ms=%.1f statement_pages=%d statement_ms=%.1f "
                "rss_before_kb=%ld rss_growth_kb_200=%ld text_roundtrip_ok=%d\n",
                summaryPages, summaryMs, receiptMs, statementPages, statementMs, before, after - before, roundTrip);
    return 0;
}
