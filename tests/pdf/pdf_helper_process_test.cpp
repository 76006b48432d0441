// Long summaries and reports written by the print helper program (built beside this test): the same
// document as one written here, Cancel ends the helper with nothing printed, and without a working helper the summary
// is still written, here.

#include "pdf_fixture.h"

#include "services/pdf/pdf_helper_process.h"
#include "services/pdf/pdf_job.h"
#include "services/share/share_service.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <signal.h>

using pdf_testing::PdfFixture;
using services::PdfHelperProgram;

namespace {

// More rows than a summary written here may have: about forty pages, in both directions.
services::PdfFinanceInput helperTestSummary()
{
    services::PdfFinanceInput in;
    in.title = QStringLiteral("Money");
    in.periodText = QStringLiteral("2026-01-01 — 2026-12-31");
    in.paymentHeaders
        = { QStringLiteral("Payments"), QStringLiteral("Source"), QStringLiteral("Date"), QStringLiteral("Amount") };
    // The last index is kHelperRows + 199, the row the read-back test looks for under the name
    // "Patient"; that holds only while this index is not a multiple of three, since those rows get
    // the Arabic-script name.
    for (int i = 0; i < int(services::PdfService::kHelperRows) + 200; ++i) {
        const QString name = i % 3 == 0 ? QStringLiteral("سارا علي %1").arg(i) : QStringLiteral("Patient %1").arg(i);
        in.paymentRows.append(
            { name, QStringLiteral("Visit"), QStringLiteral("01/12/2026"), QString::number(25000 + i) });
    }
    in.expenseHeaders = { QStringLiteral("Expenses"), QStringLiteral("Date"), QStringLiteral("Amount") };
    in.expenseRows = { { QStringLiteral("Gloves"), QStringLiteral("02/12/2026"), QStringLiteral("40,000") } };
    in.totals = { { QStringLiteral("Income"), QStringLiteral("31,000,000 IQD") } };
    return in;
}

// A job that records the helper it started and the last progress it was told.
struct HelperTestJob {
    // Shared with the input that is written, so its signals arrive here while this struct still
    // holds the job and its last numbers can be read afterwards.
    std::shared_ptr<pdf::PdfJob> job = std::make_shared<pdf::PdfJob>();
    // Stays 0 when no helper was announced, which is how a test tells that the document was
    // written in this process.
    qint64 helper = 0;
    int done = 0;
    int pages = 0;

    // The slots capture this and have no context object, so the struct must stay where it was made
    // and outlive the job's signals; in a copy the numbers would no longer follow the job.
    HelperTestJob()
    {
        QObject::connect(job.get(), &pdf::PdfJob::helperStarted, [this](qint64 id) { helper = id; });
        QObject::connect(job.get(), &pdf::PdfJob::progressed, [this](int d, int p) {
            done = d;
            pages = p;
        });
    }
};

// Holds fx by reference, so the fixture must outlive the service. Unlike PdfFixture::service() it
// sets no layout observer, so fx.layout stays empty, and no image address gives an image.
services::PdfService helperTestService(PdfFixture& fx)
{
    return services::PdfService(
        [&fx] { return pdf_testing::giveBranding(fx.branding); }, [](QString) { return pdf_testing::giveImage({}); });
}

// Waits for the result before returning, which keeps the local service alive until the document is
// complete.
QByteArray helperTestWrite(PdfFixture& fx, services::PdfFinanceInput in)
{
    services::PdfService pdf = helperTestService(fx);
    return testing_support::waitFor(pdf.generateFinancePdf(std::move(in)));
}

// A long summary, or a year's report of as many paying patients.
QByteArray helperTestWrite(PdfFixture& fx, const QString& kind, std::shared_ptr<pdf::PdfJob> job)
{
    // Both kinds start from the same rows, so the report is as long as the summary; a kind other
    // than "summary" gives the report.
    services::PdfFinanceInput in = helperTestSummary();
    in.job = std::move(job);
    if (kind == QLatin1String("summary"))
        return helperTestWrite(fx, std::move(in));
    services::PdfPairs figures;
    // Name and amount are columns 0 and 3: row 1 becomes "Patient 1" with "25001".
    for (const QStringList& row : std::as_const(in.paymentRows))
        figures.append({ row.at(0), row.at(3) });
    services::PdfService pdf = helperTestService(fx);
    return testing_support::waitFor(pdf.generateReportPdf(
        figures, pdf::PdfPageFormat::a4(), in.periodText, QStringLiteral("Collections"), std::move(in.job)));
}

// The text a reader gets from the document, a form feed between pages.
QString helperTestReadBack(const QByteArray& document)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(document);
    // Closing flushes the bytes to disk, which must happen before another process reads the file.
    file.close();
    QProcess reader;
    // The final "-" sends the text to standard output, where it is collected below. A reader that
    // cannot start leaves an empty string, which then fails the page count.
    reader.start(
        QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-") });
    reader.waitForFinished(60000);
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// The print helper's debug lines while it lives: a helper that failed leaves one, the summary being written
// here instead.
class HelperTestFallbacks {
public:
    // Qt takes a plain function as handler, so the lines and the previous handler are static. Only
    // one instance may live at a time: a second would store record() as its own predecessor, and
    // the next message would call itself without end.
    HelperTestFallbacks() { s_previous = qInstallMessageHandler(&HelperTestFallbacks::record); }
    ~HelperTestFallbacks() { qInstallMessageHandler(s_previous); }
    static inline QStringList lines;

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(QStringLiteral("[Pdf] print helper:")))
            lines.append(message);
        // Every message is passed on, so recording hides nothing from the test log.
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// Answers at once in place of a print dialog, handing back the proposed page format unchanged, and
// counts the documents that reach the printer.
class HelperTestPrintHost final : public services::PrintHost {
public:
    int printed = 0;
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString, pdf::PdfPageFormat initial) override
    {
        co_return services::PrintChoice { initial, QStringLiteral("desk"), QString(), 1 };
    }
    QCoro::Task<void> print(QByteArray, services::PrintChoice, QString) override
    {
        ++printed;
        co_return;
    }
};

} // namespace

class PdfHelperProcessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Built beside this test: without it every case below would pass through the fallback unseen.
        QVERIFY2(QFileInfo(PdfHelperProgram::path()).isExecutable(), qPrintable(PdfHelperProgram::path()));
    }

    // Runs after each data row, also when a check ended it early, so a path set by one case cannot
    // reach the next.
    void cleanup() { PdfHelperProgram::setPath(std::nullopt); }

    void aLongDocumentFromTheHelperReadsAsTheOneWrittenHere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("money summary") << QStringLiteral("summary");
        QTest::newRow("year report") << QStringLiteral("report");
    }

    void aLongDocumentFromTheHelperReadsAsTheOneWrittenHere()
    {
        QFETCH(QString, kind);
        PdfFixture fx;
        HelperTestJob away;
        // The list is static and outlives the recorder, so lines left by an earlier row must go
        // first.
        HelperTestFallbacks::lines.clear();
        QByteArray fromHelper;
        {
            // The inner block puts the previous handler back before the checks begin.
            HelperTestFallbacks fallbacks;
            fromHelper = helperTestWrite(fx, kind, away.job);
        }
        // A fallback would also give a valid document, so the absence of its message is checked as
        // well as the helper's process id.
        QCOMPARE(HelperTestFallbacks::lines, QStringList());
        QVERIFY(away.helper > 0);
        QVERIFY(fromHelper.startsWith("%PDF"));
        QVERIFY(away.pages > 20);
        QCOMPARE(away.done, away.pages);

        // With this path set no helper is started, which the check for a helper id of 0 confirms;
        // the same input is now written in this process for comparison.
        PdfHelperProgram::setPath(QString());
        HelperTestJob here;
        const QByteArray written = helperTestWrite(fx, kind, here.job);
        QCOMPARE(here.helper, 0);
        QCOMPARE(here.pages, away.pages);

        // Skipping only here keeps the checks above, which need no reader, in force on machines
        // without the tool.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils are not installed (scripts/setup installs them)");
        const QString text = helperTestReadBack(fromHelper);
        // The reader ends each page with a form feed, the last one too, so their number equals the
        // page count.
        QCOMPARE(text.count(QLatin1Char('\f')), away.pages);
        QVERIFY(text.contains(QStringLiteral("Patient %1").arg(services::PdfService::kHelperRows + 199)));
        QCOMPARE(text, helperTestReadBack(written));
    }

    void cancellingEndsTheHelperAndPrintsNothing()
    {
        PdfFixture fx;
        HelperTestJob away;
        // Stopped as soon as the first pages are written, as a person pressing Cancel would.
        QObject::connect(away.job.get(), &pdf::PdfJob::progressed, away.job.get(), [&away] { away.job->cancel(); });
        auto host = std::make_shared<HelperTestPrintHost>();
        services::ShareService share(host, services::ShareDesktop {});
        services::PdfLayoutBuilder builder = [&fx, &away](pdf::PdfPageFormat format) {
            services::PdfFinanceInput in = helperTestSummary();
            in.pageFormat = format;
            in.job = away.job;
            services::PdfService pdf = helperTestService(fx);
            return pdf.generateFinancePdf(std::move(in));
        };
        // The cancellation must come out of printPdf() as an exception; a normal return would fail
        // here even if nothing had been printed.
        QVERIFY_THROWS_EXCEPTION(
            pdf::PdfCancelled, testing_support::waitFor(share.printPdf(std::move(builder), QStringLiteral("Money"))));
        QCOMPARE(host->printed, 0);
        QVERIFY(away.helper > 0);
        // Shows that the job stopped midway: a finished document has done equal to pages.
        QVERIFY(away.done < away.pages);
        // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
        // nobody has waited for would still be found, so ESRCH also shows that it was reaped.
        QCOMPARE(::kill(pid_t(away.helper), 0), -1); // ended and gone
        QCOMPARE(errno, ESRCH);
    }

    void aHelperThatCannotWriteLeavesTheSummaryToThisProcess_data()
    {
        QTest::addColumn<QString>("helper");
        // Three ways to fail: a program that cannot start, one that exits with an error, and one
        // that reports success but leaves no document, so the exit code alone cannot decide.
        QTest::newRow("missing") << QStringLiteral("/nonexistent/orvane-print");
        QTest::newRow("fails") << QStringLiteral("/bin/false");
        QTest::newRow("writes nothing") << QStringLiteral("/bin/true");
    }

    void aHelperThatCannotWriteLeavesTheSummaryToThisProcess()
    {
        QFETCH(QString, helper);
        PdfHelperProgram::setPath(helper);
        // Must be set before the write. It also fails the test if no such message arrives, so the
        // fallback is proved to have been announced.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^\\[Pdf\\] print helper: .*written here$")));
        PdfFixture fx;
        HelperTestJob here;
        services::PdfFinanceInput in = helperTestSummary();
        in.job = here.job;
        const QByteArray written = helperTestWrite(fx, in);
        QVERIFY(written.startsWith("%PDF"));
        QVERIFY(here.pages > 30);
        QCOMPARE(here.done, here.pages);
    }
};

ORVANE_TEST(PdfHelperProcessTest)
#include "pdf_helper_process_test.moc"
