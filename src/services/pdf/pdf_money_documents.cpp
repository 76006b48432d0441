// The invoice, the money page's finance summary and the patient's account statement.

#include "services/off_thread.h"
#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_frame.h"
#include "services/pdf/pdf_helper_process.h"
#include "services/pdf/pdf_ink.h"
#include "services/pdf/pdf_service.h"

#include "l10n/app_strings.h"
#include "models/payment_collections.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"

#include <QDateTime>
#include <stdexcept>
#include <algorithm>

namespace services {

using namespace pdf;

namespace {

// Builds the printed money papers (invoice, finance summary, patient statement, figures report) as
// lists of blocks stacked top to bottom, which a PdfDocumentFrame turns into a document spec. Each
// one picks the page direction from texts it will print, then appends header, tables and totals in
// reading order. The invoice and the statement make their blocks in the coroutine itself; the
// summary and the report have separate builder functions, run through finishBuiltAway, and long
// ones go to the helper process first. The statement takes its sums from one PdfStatementFigures,
// so headings, plan and totals box agree. It also reads its catalogue before the first co_await,
// an order that has to be kept.
PdfBlockPtr pdfMoneyRuleBand() { return pdfRule(1, ink::rule, 16); }

// A statement heading: the text over a rule, with room above and below.
PdfBlockPtr pdfMoneyHeading(const QString& text)
{
    // The box has no fill or border and serves only as spacing. QMarginsF takes left, top, right,
    // bottom, so this is 16 points above the text and 6 below the rule, which ties the heading to
    // what follows it.
    PdfBoxStyle padded;
    padded.padding = QMarginsF(0, 16, 0, 6);
    return pdfBox(pdfColumn({PdfDocumentFrame::text(text, {13, true, ink::heading}), pdfMoneyRuleBand()}), padded);
}

// Adds the same space above and below a block and none at the sides, so two neighbours padded by 3
// stand 6 points apart.
PdfBlockPtr pdfMoneyPadded(PdfBlockPtr block, double vertical)
{
    PdfBoxStyle padded;
    padded.padding = QMarginsF(0, vertical, 0, vertical);
    return pdfBox(std::move(block), padded);
}

// Falls back in two steps: a blank createdBy gives a dash, and an id missing from the map is
// printed as the id itself, so the payment still shows who took it.
QString pdfMoneyCollector(const models::Payment& p, const QMap<QString, QString>& staffNames)
{
    const QString id = p.createdBy.trimmed();
    if (id.isEmpty())
        return QStringLiteral("-");
    return staffNames.value(id, id);
}

// An absent text, an empty one and one of spaces alone all come out as a dash, so a table cell is
// not left blank.
QString pdfMoneyTrimmedOrDash(const std::optional<QString>& text)
{
    const QString t = text.value_or(QString()).trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// Cash is the fallback: a method that is neither loan nor installments, including an empty one,
// gets the cash label.
QString pdfMoneyMethodLabel(const l10n::AppStrings& s, const QString& method)
{
    if (method == models::SaleMethods::loan)
        return s.methodLoan();
    if (method == models::SaleMethods::installments)
        return s.methodInstallments();
    return s.methodCash();
}

// The part of a sale that is the sale's own: visit lines carry fees already received as visit payments.
double pdfMoneySaleOwnTotal(const models::Sale& sale)
{
    // Visit lines are skipped here because from() counts those fees through the visit payments;
    // adding them again would bill them twice. A sale with an 80 item and a 20 visit line gives
    // 80.
    double total = 0;
    for (const models::SaleItem& item : sale.items)
        if (!item.isVisit())
            total += item.lineTotal();
    return total;
}

} // namespace

// Works out all the statement's sums in one pass over each list. Cancelled treatments drop out
// first, so they reach neither the sums nor the printed table.
PdfStatementFigures PdfStatementFigures::from(const QList<models::Payment>& payments,
                                              const QList<models::Sale>& sales,
                                              const QList<models::Treatment>& treatments)
{
    PdfStatementFigures f;
    for (const models::Treatment& t : treatments)
        if (t.status != models::TreatmentStatus::cancelled)
            f.usedTreatments.append(t);
    // Newest first, by completion date or, while that is missing, by planned date. The stable sort
    // keeps treatments with equal dates in the order they came in.
    std::stable_sort(f.usedTreatments.begin(), f.usedTreatments.end(),
                     [](const models::Treatment& a, const models::Treatment& b) {
                         return a.completedAt.value_or(a.plannedAt) > b.completedAt.value_or(b.plannedAt);
                     });
    for (const models::Treatment& t : f.usedTreatments) {
        f.treatmentsCharged += t.netPrice();
        f.treatmentsPaid += t.paidAmount;
    }
    // Clamped at zero, so treatments overpaid as a whole show no negative debt: 500 charged and
    // 600 paid gives 0, not -100. The installment plan's monthly amount is worked out from this.
    f.treatmentBalance = std::max(0.0, f.treatmentsCharged - f.treatmentsPaid);
    // Only visit and free revisit payments are summed. Other payments are not added here, as the
    // money for treatments and sales is taken from paidAmount and remaining() below.
    for (const models::Payment& p : payments) {
        if (p.type == models::PaymentTypes::visit || p.type == models::PaymentTypes::revisitFree) {
            f.visitPayments.append(p);
            f.visitFeeTotal += p.amount;
        }
    }
    for (const models::Sale& sale : sales) {
        const double own = pdfMoneySaleOwnTotal(sale);
        f.salesTotal += own;
        // What is still owed on a sale is taken wholly off its own lines. With own lines of 80 and
        // 30 remaining, 50 counts as paid; with 90 remaining the result would be -10 and becomes
        // 0.
        f.salesPaid += std::max(0.0, own - sale.remaining());
    }
    // Visit fees stand on both the billed and the paid side, so they never add to the debt.
    // Treatments of 300 with 100 paid, visit fees of 50 and a sale of 80 with 50 paid give 430
    // billed, 200 paid and 230 to collect.
    f.totalBilled = f.treatmentsCharged + f.visitFeeTotal + f.salesTotal;
    f.totalPaid = f.visitFeeTotal + f.treatmentsPaid + f.salesPaid;
    f.toCollect = std::max(0.0, f.totalBilled - f.totalPaid);
    return f;
}

QCoro::Task<QByteArray> PdfService::generateExpenseInvoicePdf(PdfInvoiceInput in)
{
    const PdfBranding branding = co_await m_branding();
    const PdfFontTheme fonts = loadPdfFontTheme();
    // The direction is settled for the whole page from the labels and the free texts; the table
    // rows are not consulted. Absent optional texts go in as empty strings.
    QStringList directionTexts{in.boxTitle, in.partyText.value_or(QString()), in.note.value_or(QString()),
                               in.headerTitle, in.grandTotalLabel};
    directionTexts += in.headers;
    const PdfDocumentFrame frame(branding, fonts, in.pageFormat, PdfDocumentFrame::_isRtl(directionTexts));

    QList<PdfBlockPtr> info{PdfDocumentFrame::text(in.boxTitle, {15, true, Qt::black}), pdfSpacer(6)};
    // An optional line needs both a value and some text in it, so a party or number that is set
    // but empty does not leave a label with nothing after the colon.
    if (in.partyText && !in.partyText->isEmpty())
        info.append(PdfDocumentFrame::text(in.partyLabel + QStringLiteral(": ") + *in.partyText));
    if (in.invoiceNumber && !in.invoiceNumber->isEmpty())
        info.append(PdfDocumentFrame::text(in.invoiceNumberLabel + QStringLiteral(": ") + *in.invoiceNumber));
    info.append(PdfDocumentFrame::text(in.dateLabel + QStringLiteral(": ") + in.dateText));
    if (in.note && !in.note->isEmpty()) {
        info.append(pdfSpacer(4));
        info.append(PdfDocumentFrame::text(*in.note, {12, false, ink::secondary}));
    }
    PdfBoxStyle box;
    box.fill = ink::summaryFill;
    box.radius = 8;
    box.padding = QMarginsF(12, 12, 12, 12);

    PdfTableOptions table;
    // Left and Right are fixed sides, while Start and End would follow each cell's own direction,
    // so the first column stays left and columns 1 to 3 right even when cells mix scripts.
    table.cellAlignment = {PdfAlign::Left, true};
    table.cellAlignments = {{0, {PdfAlign::Left, true}},
                            {1, {PdfAlign::Right, true}},
                            {2, {PdfAlign::Right, true}},
                            {3, {PdfAlign::Right, true}}};
    co_return finish(frame._responsiveMultiPage({
        frame._buildHeader(in.headerTitle),
        pdfSpacer(12),
        pdfBox(pdfColumn(info, PdfCross::Start), box),
        pdfSpacer(16),
        frame._buildResponsiveTable(in.headers, in.rows, table),
        pdfSpacer(12),
        pdfMoneyRuleBand(),
        frame._buildLabelValue(in.grandTotalLabel, {14, true, Qt::black}, in.grandTotalText, {18, true, ink::heading}),
    }));
}

PdfDocumentSpec PdfService::financeDocument(
    const PdfFinanceInput& in, const PdfBranding& branding, const PdfFontTheme& fonts)
{
    QStringList directionTexts { in.title };
    directionTexts += in.paymentHeaders;
    directionTexts += in.expenseHeaders;
    // Only the labels of the totals count towards the direction; their values are left out.
    for (const auto& [label, value] : in.totals)
        directionTexts.append(label);
    const PdfDocumentFrame frame(branding, fonts, in.pageFormat, PdfDocumentFrame::_isRtl(directionTexts));

    QList<PdfBlockPtr> body { frame._buildHeader(in.title, false, false), pdfSpacer(8),
        PdfDocumentFrame::text(in.periodText, { 12, false, ink::secondary }), pdfSpacer(16) };
    // Appends heading, table and gap to body, or nothing when there are no rows, so an empty list
    // leaves no lone heading. The first column's header doubles as the section heading; value(0)
    // gives an empty string if the header list is empty.
    auto section = [&](const QStringList& headers, const QList<QStringList>& rows) {
        if (rows.isEmpty())
            return;
        body.append(frame.sectionHeading(headers.value(0)));
        body.append(frame._buildResponsiveTable(headers, rows));
        body.append(pdfSpacer(16));
    };
    section(in.paymentHeaders, in.paymentRows);
    section(in.expenseHeaders, in.expenseRows);
    body.append(pdfMoneyRuleBand());
    for (const auto& [label, value] : in.totals)
        body.append(
            pdfMoneyPadded(frame._buildLabelValue(label, { 12, true, Qt::black }, value, { 12, true, Qt::black }), 3));
    return frame._responsiveMultiPage(body);
}

QCoro::Task<QByteArray> PdfService::generateFinancePdf(PdfFinanceInput in)
{
    const PdfBranding branding = co_await m_branding();
    // Kept apart from the input because the input is moved away on both paths below, while the job
    // is still needed to finish.
    const std::shared_ptr<pdf::PdfJob> job = in.job;
    // A long summary is laid out and written by the helper program, so that the memory of its hundreds of
    // pages goes when that process ends; whoever observes the layout needs it here.
    if (!m_observer && in.paymentRows.size() + in.expenseRows.size() >= kHelperRows) {
        PdfHelperRequest request;
        request.branding = branding;
        // Copied, not moved: when the helper returns nothing, the code goes on and builds the same
        // document from this input in this process.
        request.finance = in;
        std::optional<QByteArray> written = co_await writeWithPdfHelper(std::move(request), job);
        if (written) {
            // The rows (a year of payments) were the helper's to lay out: they are let go on a worker, and the
            // job, which lives on this thread, stays here.
            in.job.reset();
            letGoOffThread(std::move(in));
            co_return std::move(*written);
        }
    }
    const PdfFontTheme fonts = loadPdfFontTheme();
    // A year's summary holds tens of thousands of rows: its blocks are made on the worker that lays them out.
    std::function<pdf::PdfDocumentSpec()> build
        = [in = std::move(in), branding, fonts] { return financeDocument(in, branding, fonts); };
    // The builder owns its input and has its own copies of branding and fonts, so it refers to
    // nothing in this coroutine's frame. From here on the input is moved from and must not be
    // read.
    co_return co_await finishBuiltAway(std::move(build), job);
}

QCoro::Task<QByteArray> PdfService::generatePatientStatementPdf(PdfStatementInput in)
{
    // Checked before the catalogue is dereferenced on the next line. As this is a coroutine, the
    // exception reaches the caller when the task is awaited.
    if (!in.strings)
        throw std::invalid_argument("a statement needs the catalogue");
    const l10n::AppStrings& s = *in.strings;
    const PdfStatementFigures f = PdfStatementFigures::from(in.payments, in.sales, in.treatments);
    const QString currency = in.currency;
    auto money = [&](double amount) { return utils::formatCurrencyAmount(amount, currency); };

    QStringList directionTexts{in.patientName, s.accountStatement()};
    for (const models::Treatment& t : f.usedTreatments)
        directionTexts << t.procedureName << t.doctorName.value_or(QString());
    // Uses the collector text as it will be printed, so staff names weigh on the direction
    // together with patient, procedure and doctor names.
    for (const models::Payment& p : in.payments)
        directionTexts << pdfMoneyCollector(p, in.staffNames);

    // Serves two tables: the visit payments alone and the full history, so a visit payment is
    // listed in both. The cells follow the order of paymentHeaders, with the amount at index 4,
    // which the calls to table() align right.
    auto paymentRows = [&](const QList<models::Payment>& payments) {
        QList<QStringList> rows;
        for (const models::Payment& p : payments)
            rows.append({utils::showStoredDay(p.date) + QStringLiteral("  ") + utils::showTime(p.createdAt),
                         models::paymentSourceLabel(s, p), pdfMoneyCollector(p, in.staffNames),
                         pdfMoneyTrimmedOrDash(p.doctorName), money(p.amount)});
        return rows;
    };
    const QStringList paymentHeaders{s.date(), s.paymentSource(), s.collectedBy(), s.doctor(), s.amount()};
    const QList<QStringList> visitRows = paymentRows(f.visitPayments);
    const QList<QStringList> historyRows = paymentRows(in.payments);
    // Seven cells in the order of treatmentHeaders; the money sits at indexes 4, 5 and 6. Changing
    // a column means changing the headers and those indexes too.
    QList<QStringList> treatmentRows;
    for (const models::Treatment& t : f.usedTreatments) {
        // Several teeth share one cell, such as "11, 12", and a treatment without teeth gets a
        // dash.
        QStringList teeth;
        for (int tooth : t.toothNumbers)
            teeth.append(QString::number(tooth));
        treatmentRows.append({t.procedureName, teeth.isEmpty() ? QStringLiteral("-") : teeth.join(QStringLiteral(", ")),
                              utils::showDay(t.completedAt.value_or(t.plannedAt)), pdfMoneyTrimmedOrDash(t.doctorName),
                              money(t.netPrice()), money(t.paidAmount), money(t.outstanding())});
    }
    QList<QStringList> saleRows;
    // These rows show the whole invoice through grandTotal() and remaining(), whereas the totals
    // box uses only the sale's own lines. The two need not add up to the same sum once a sale
    // holds visit lines.
    for (const models::Sale& sale : in.sales)
        saleRows.append({utils::showStoredDay(sale.date), pdfMoneyTrimmedOrDash(sale.invoiceNumber),
                         pdfMoneyMethodLabel(s, sale.method), money(sale.grandTotal()),
                         money(sale.grandTotal() - sale.remaining()), money(sale.remaining())});
    // Every catalogue text is taken before the first suspension.
    struct Labels {
        // Filled by position below. The fields are all QString, so a field added or moved without
        // its initialiser still compiles and prints the wrong label.
        QString noPaymentsYet, noTreatments, visitFees, procedures, invoices, paymentHistory, monthlyPlan, monthsLeft,
            perMonth, planStarted, lastPayment, dueNow, nextPayment, total, paid, toCollect, age, title, monthOf;
        QStringList treatmentHeaders, saleHeaders;
    } l{s.noPaymentsYet(), s.noTreatments(), s.visitFees(), s.procedures(), s.invoices(), s.paymentHistory(),
        s.monthlyPlan(), s.monthsLeft(), s.perMonth(), s.planStarted(), s.lastPayment(), s.dueNow(), s.nextPayment(),
        s.total(), s.paid(), s.toCollect(), s.age(), s.accountStatement(), QString(),
        {s.procedure(), s.tooth(), s.date(), s.doctor(), s.total(), s.paid(), s.toCollect()},
        {s.date(), s.invoiceNumber(), s.paymentMethod(), s.total(), s.paid(), s.remainingBalance()}};
    // A plan is printed only while it is not closed and has at least one month. Decided here
    // because the month text needs the catalogue, which is read before the co_await.
    const bool openPlan = in.plan && !in.plan->closedAt && in.plan->months > 0;
    if (openPlan)
        l.monthOf = s.monthOf(in.plan->currentMonth(), in.plan->months);

    const PdfBranding branding = co_await m_branding();
    const PdfFontTheme fonts = loadPdfFontTheme();
    const PdfDocumentFrame frame(branding, fonts, in.pageFormat, PdfDocumentFrame::_isRtl(directionTexts));

    const PdfCellAlign right{PdfAlign::Right, true};
    // Column numbers count from zero, so {4} aligns the fifth column right; columns not named keep
    // the default of the table options.
    auto table = [&](const QStringList& headers, const QList<QStringList>& rows, QList<int> rightColumns) {
        PdfTableOptions options;
        options.fontSize = 9;
        for (int c : rightColumns)
            options.cellAlignments.insert(c, right);
        return frame._buildResponsiveTable(headers, rows, options);
    };
    // One block stands in both the visit and the history section. Blocks are shared and const, and
    // each layout returns its own items, so using it twice does not tie the two places together.
    const PdfBlockPtr none = PdfDocumentFrame::text(l.noPaymentsYet, {10, false, Qt::black});

    QList<PdfBlockPtr> body{frame._buildHeader(l.title), pdfSpacer(16),
                            frame._buildPatientBanner(l.age, utils::showDay(QDateTime::currentDateTime()),
                                                      in.patientAge, in.patientName, in.patientPhone)};
    // The total stands in a right-to-left sentence: isolated, it reads "25,000 IQD", not "IQD 25,000".
    body.append(pdfMoneyHeading(l.visitFees + QStringLiteral("  ·  ") + utils::isolatedLtr(money(f.visitFeeTotal))));
    body.append(visitRows.isEmpty() ? none : table(paymentHeaders, visitRows, {4}));
    if (in.showProcedures) {
        body.append(pdfMoneyHeading(l.procedures));
        body.append(treatmentRows.isEmpty() ? PdfDocumentFrame::text(l.noTreatments, {10, false, Qt::black})
                                            : table(l.treatmentHeaders, treatmentRows, {4, 5, 6}));
    }
    // Without sales the whole section is dropped, where visits, procedures and history print a
    // sentence in place of an empty table.
    if (!in.sales.isEmpty()) {
        body.append(pdfMoneyHeading(l.invoices));
        body.append(table(l.saleHeaders, saleRows, {3, 4, 5}));
    }
    body.append(pdfMoneyHeading(l.paymentHistory));
    body.append(historyRows.isEmpty() ? none : table(paymentHeaders, historyRows, {4}));
    if (openPlan) {
        const models::InstallmentPlan& plan = *in.plan;
        const QDateTime now = QDateTime::currentDateTime();
        const PdfTextStyle small{10, false, Qt::black};
        auto line = [&](const QString& label, const QString& value) {
            body.append(pdfMoneyPadded(frame._buildLabelValue(label, small, value, small), 1));
        };
        body.append(pdfMoneyHeading(l.monthlyPlan));
        line(l.monthsLeft, l.monthOf);
        // The monthly amount rests on the treatments' balance alone; what is owed on sales does
        // not enter it.
        line(l.perMonth, money(plan.monthlyDue(f.treatmentBalance)));
        line(l.planStarted, utils::showDay(plan.startedAt));
        line(l.lastPayment, plan.lastPaymentAt ? utils::showDay(*plan.lastPaymentAt) : QStringLiteral("-"));
        // The date is the same in either case; only the label changes, depending on whether the
        // plan is due at this moment.
        line(plan.isDue(now) ? l.dueNow : l.nextPayment, utils::showDay(plan.nextDueAt()));
    }

    const PdfTextStyle boxText{10, false, Qt::black};
    // The breakdown lines follow the same conditions as the sections above, so the box names no
    // procedures or invoices that the page did not show.
    QList<PdfBlockPtr> totals{frame._buildLabelValue(l.visitFees, boxText, money(f.visitFeeTotal), boxText)};
    if (in.showProcedures)
        totals.append(frame._buildLabelValue(l.procedures, boxText, money(f.treatmentsCharged), boxText));
    if (!in.sales.isEmpty())
        totals.append(frame._buildLabelValue(l.invoices, boxText, money(f.salesTotal), boxText));
    totals.append(pdfMoneyRuleBand());
    totals.append(frame._buildLabelValue(l.total, boxText, money(f.totalBilled), boxText));
    totals.append(frame._buildLabelValue(l.paid, boxText, money(f.totalPaid), boxText));
    totals.append(pdfMoneyRuleBand());
    totals.append(frame._buildLabelValue(l.toCollect, boxText, money(f.toCollect), {13, true, ink::accent}));
    PdfBoxStyle box;
    box.fill = ink::summaryFill;
    box.radius = 8;
    box.padding = QMarginsF(10, 10, 10, 10);
    body.append(pdfSpacer(18));
    body.append(pdfBox(pdfColumn(totals), box));
    pdf::PdfDocumentSpec spec = frame._responsiveMultiPage(body);
    // The blocks are already made, so a finished spec is handed over here, unlike the summary and
    // the report, which hand over a function that builds it.
    co_return co_await finishAway(std::move(spec), in.job);
}

PdfDocumentSpec PdfService::reportDocument(
    const PdfReportInput& in, const PdfBranding& branding, const PdfFontTheme& fonts)
{
    QStringList directionTexts { in.title };
    QList<QStringList> rows;
    // Each pair becomes a two-cell row, and both label and value count towards the page direction.
    for (const auto& [label, value] : in.figures) {
        directionTexts << label << value;
        rows.append({ label, value });
    }
    const PdfDocumentFrame frame(branding, fonts, in.pageFormat, PdfDocumentFrame::_isRtl(directionTexts));
    PdfTableOptions table;
    table.fontSize = 12;
    table.cellAlignment = { PdfAlign::Left, true };
    // The table has two columns without titles, so it is given two empty headers to match the two
    // cells of each row.
    return frame._responsiveMultiPage({
        frame._buildHeader(in.title, false, false),
        pdfSpacer(8),
        PdfDocumentFrame::text(in.periodText, { 12, false, ink::secondary }),
        pdfSpacer(20),
        frame._buildResponsiveTable({ QString(), QString() }, rows, table),
    });
}

QCoro::Task<QByteArray> PdfService::generateReportPdf(
    PdfPairs figures, PdfPageFormat pageFormat, QString periodText, QString title, std::shared_ptr<pdf::PdfJob> job)
{
    const PdfBranding branding = co_await m_branding();
    // The job stays outside the input, so the input can later be moved to a worker without it. The
    // members are filled by position.
    PdfReportInput in { std::move(figures), pageFormat, std::move(periodText), std::move(title) };
    // A year of paying patients is written by the helper program, as a long money summary is.
    if (!m_observer && in.figures.size() >= kHelperRows) {
        PdfHelperRequest request;
        // Tells the helper which of the request's inputs to use; the finance summary leaves the
        // kind at its default.
        request.kind = PdfHelperRequest::Kind::report;
        request.branding = branding;
        // A copy again, since the figures are still needed below if the helper writes nothing.
        request.report = in;
        std::optional<QByteArray> written = co_await writeWithPdfHelper(std::move(request), job);
        if (written) {
            // The figures (a year of paying patients) were the helper's to lay out: they are let go on a worker.
            letGoOffThread(std::move(in));
            co_return std::move(*written);
        }
    }
    const PdfFontTheme fonts = loadPdfFontTheme();
    std::function<pdf::PdfDocumentSpec()> build
        = [in = std::move(in), branding, fonts] { return reportDocument(in, branding, fonts); };
    co_return co_await finishBuiltAway(std::move(build), job);
}

} // namespace services
