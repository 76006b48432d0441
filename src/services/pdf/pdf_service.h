#pragma once
// Every printed document of the clinic, built as the bytes of one PDF file. Stateless: each builder makes
// its document from the values it is given and drops it once saved; printing and sharing are the share
// service's (ShareService), which calls a builder again with the page format chosen in the print dialog.

#include "models/clinic_form.h"
#include "models/expense.h"
#include "models/installment_plan.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/payment.h"
#include "models/sale.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"
#include "models/visit.h"
#include "models/vital_signs.h"
#include "services/pdf/pdf_layout.h"
#include "services/visits/note_align.h"
#include "services/pdf/pdf_page_format.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace l10n {
class AppStrings;
}

namespace pdf {
class PdfJob;
struct PdfFontTheme;
}

namespace services {

// What the frame of every document shows of the clinic: its name and phone, the header image, and whether
// it prints on its own letterhead paper. Read from the clinic connection and switches for each document.
struct PdfBranding {
    std::optional<QString> clinicName;
    std::optional<QString> clinicPhone;
    std::optional<QByteArray> headerImage; // none on letterhead paper or when there is no image at all
    bool plainPaper = false;
    bool dental = false;
};
using PdfBrandingSource = std::function<QCoro::Task<PdfBranding>()>;
// An image download: the address in, the bytes or none out.
using PdfImageFetcher = std::function<QCoro::Task<std::optional<QByteArray>>(QString)>;
// The clinic form of a visit item by its id, or none.
using PdfFormLookup = std::function<std::optional<models::ClinicForm>(const QString&)>;
// An ordered map of label to value (finance totals, report figures).
using PdfPairs = QList<std::pair<QString, QString>>;

struct PdfVisitSummaryOptions {
    services::NoteAlign align = services::NoteAlign::autoAlign;
    QString currency = QStringLiteral("IQD");
    std::optional<double> fontSize;
    bool includeDiagnosis = true;
    bool includeLabTests = true;
    bool includeNotes = true;
    bool includeVitals = true;
    std::optional<QList<models::LabTest>> labTests;
    std::optional<double> lineHeight;
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    const l10n::AppStrings* strings = nullptr;
    std::optional<models::ToothChart> toothChart;
    std::optional<QList<models::Treatment>> treatments;
    PdfFormLookup formById; // none: the clinic's papers service, when one is registered
};

struct PdfSectionInput {
    QString ageLabel;
    services::NoteAlign align = services::NoteAlign::autoAlign;
    std::optional<QByteArray> drawingBytes; // PNG
    std::optional<QString> drawingUrl;
    std::optional<models::ClinicForm> form;
    double fontSize = 14;
    double lineHeight = 1.35;
    models::FormAnswers formValues;
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    std::optional<int> patientAge;
    QString patientName;
    QString title;
    std::optional<QString> text;
};

struct PdfProcedureReceiptOptions {
    std::optional<QMap<QString, double>> checkoutAllocations;
    std::optional<double> checkoutTotal;
    QSet<QString> previousTreatmentIds;
};

struct PdfInvoiceInput {
    QString dateText;
    QString dateLabel;
    QString grandTotalText;
    QString grandTotalLabel;
    QString headerTitle;
    std::optional<QString> invoiceNumber;
    QString invoiceNumberLabel;
    QStringList headers;
    QList<QStringList> rows;
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    std::optional<QString> partyText;
    QString partyLabel;
    QString boxTitle;
    std::optional<QString> note;
};

struct PdfFinanceInput {
    QStringList expenseHeaders;
    QList<QStringList> expenseRows;
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    QStringList paymentHeaders;
    QList<QStringList> paymentRows;
    QString periodText;
    QString title;
    PdfPairs totals;
    std::shared_ptr<pdf::PdfJob> job; // none: no progress is reported and nothing can stop the writing
};

// A report's figures as a two-column table of label and value.
struct PdfReportInput {
    PdfPairs figures;
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    QString periodText;
    QString title;
};

struct PdfStatementInput {
    QString currency = QStringLiteral("IQD");
    pdf::PdfPageFormat pageFormat = pdf::PdfPageFormat::a4();
    std::optional<int> patientAge;
    QString patientName;
    std::optional<QString> patientPhone;
    QList<models::Payment> payments;
    std::optional<models::InstallmentPlan> plan;
    QList<models::Sale> sales;
    bool showProcedures = false;
    QMap<QString, QString> staffNames; // user id -> display name
    const l10n::AppStrings* strings = nullptr;
    QList<models::Treatment> treatments;
    std::shared_ptr<pdf::PdfJob> job; // none: no progress is reported and nothing can stop the writing
};

// The figures of a patient statement; visit fees are counted once, as visit payments, never again
// through the invoices that carry them as already-paid lines.
struct PdfStatementFigures {
    QList<models::Treatment> usedTreatments; // not cancelled, newest first
    double treatmentsCharged = 0;
    double treatmentsPaid = 0;
    double treatmentBalance = 0;
    QList<models::Payment> visitPayments;
    double visitFeeTotal = 0;
    double salesTotal = 0;
    double salesPaid = 0;
    double totalBilled = 0;
    double totalPaid = 0;
    double toCollect = 0;

    static PdfStatementFigures from(const QList<models::Payment>& payments, const QList<models::Sale>& sales,
                                    const QList<models::Treatment>& treatments);
};

class PdfService {
public:
    PdfService();
    // Tests give the clinic frame and the image download of their own.
    PdfService(PdfBrandingSource branding, PdfImageFetcher fetcher);

    // Receives the laid-out pages of every document this object builds (tests and the sample writer).
    void setLayoutObserver(std::function<void(const pdf::PdfLayout&)> observer) { m_observer = std::move(observer); }

    QCoro::Task<QByteArray> generateVisitSummaryPdf(models::Patient patient, models::Visit visit,
                                                    QList<models::VisitItem> items,
                                                    std::optional<models::VitalSigns> vitalSigns,
                                                    PdfVisitSummaryOptions options = {});
    QCoro::Task<QByteArray> generateSectionPdf(PdfSectionInput input);
    QCoro::Task<QByteArray> generateReceiptPdf(QString ageLabel, QString amountLabel, QString currency,
                                               QString dateText, QString dateLabel, double amount,
                                               pdf::PdfPageFormat pageFormat, std::optional<int> patientAge,
                                               QString patientName, QString title);
    QCoro::Task<QByteArray> generateProcedureReceiptPdf(QString currency, pdf::PdfPageFormat pageFormat,
                                                        std::optional<int> patientAge, QString patientName,
                                                        const l10n::AppStrings& strings, QString title,
                                                        QList<models::Treatment> treatments,
                                                        PdfProcedureReceiptOptions options = {});
    QCoro::Task<QByteArray> generateExpenseInvoicePdf(PdfInvoiceInput input);
    // A summary of kHelperRows rows or more is written by the helper program when there is one (see
    // pdf_helper_process.h): the memory of its pages goes when the helper ends.
    QCoro::Task<QByteArray> generateFinancePdf(PdfFinanceInput input);
    static constexpr qsizetype kHelperRows = 1000;
    // The finance summary's and the report's blocks, in this process or the helper program's.
    static pdf::PdfDocumentSpec financeDocument(
        const PdfFinanceInput& input, const PdfBranding& branding, const pdf::PdfFontTheme& fonts);
    static pdf::PdfDocumentSpec reportDocument(
        const PdfReportInput& input, const PdfBranding& branding, const pdf::PdfFontTheme& fonts);
    QCoro::Task<QByteArray> generatePatientStatementPdf(PdfStatementInput input);
    // With a job, the writing reports its pages to it and stops once it is cancelled. A report of kHelperRows
    // figures or more is written by the helper program when there is one.
    QCoro::Task<QByteArray> generateReportPdf(PdfPairs figures, pdf::PdfPageFormat pageFormat, QString periodText,
        QString title, std::shared_ptr<pdf::PdfJob> job = nullptr);

    // The clinic frame as the connection and switches give it now.
    static QCoro::Task<PdfBranding> currentBranding();
    // One image download with the safe form: https (plain http only to this computer), at most 10 MB,
    // 20 seconds; none, logged, for anything else.
    static QCoro::Task<std::optional<QByteArray>> _fetchImage(QString url);
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;

    // Where the summary finds clinic forms when the caller names no lookup (the papers service registers).
    static void setDefaultFormLookup(PdfFormLookup lookup);
    static PdfFormLookup defaultFormLookup();

private:
    QByteArray finish(const pdf::PdfDocumentSpec& spec) const;
    QCoro::Task<QByteArray> finishAway(pdf::PdfDocumentSpec spec, std::shared_ptr<pdf::PdfJob> job) const;
    // The document made by build on the worker too.
    QCoro::Task<QByteArray> finishBuiltAway(
        std::function<pdf::PdfDocumentSpec()> build, std::shared_ptr<pdf::PdfJob> job) const;

    PdfBrandingSource m_branding;
    PdfImageFetcher m_fetcher;
    std::function<void(const pdf::PdfLayout&)> m_observer;
};

} // namespace services
