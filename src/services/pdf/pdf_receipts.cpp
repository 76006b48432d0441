// The payment receipt and the procedure receipt.

#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_frame.h"
#include "services/pdf/pdf_ink.h"
#include "services/pdf/pdf_service.h"

#include "l10n/app_strings.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"

#include <QDateTime>
#include <algorithm>

namespace services {

using namespace pdf;

// The parameters are taken by value because the coroutine suspends while the branding is read:
// copies live in its frame, where references to a caller's temporaries could dangle. The reading
// direction is worked out from the texts before the frame is made, since the frame takes it as a
// constructor argument.
QCoro::Task<QByteArray> PdfService::generateReceiptPdf(QString ageLabel, QString amountLabel, QString currency,
                                                       QString dateText, QString dateLabel, double amount,
                                                       PdfPageFormat pageFormat, std::optional<int> patientAge,
                                                       QString patientName, QString title)
{
    const PdfBranding branding = co_await m_branding();
    const PdfFontTheme fonts = loadPdfFontTheme();
    const bool rtl = PdfDocumentFrame::_isRtl({patientName, title, amountLabel, dateLabel, ageLabel});
    const PdfDocumentFrame frame(branding, fonts, pageFormat, rtl, 28);
    const PdfTextStyle amountStyle{frame.narrow() ? 18.0 : 22.0, true, ink::heading};
    // Always exactly one page: on a sheet the footer stands at the bottom, on a roll right after the amount.
    co_return finish(frame.singlePage({
        frame._buildHeader(title, true),
        pdfSpacer(14),
        frame._buildPatientBanner(ageLabel, dateLabel + QStringLiteral(": ") + dateText, patientAge, patientName),
        pdfSpacer(24),
        frame._buildLabelValue(amountLabel, {16, true, Qt::black}, utils::formatCurrencyAmount(amount, currency),
                               amountStyle),
        frame.roll() ? pdfSpacer(20) : pdfFlexSpacer(),
        frame._buildFooter(),
    }));
}

// Cancelled treatments are dropped first, so neither the totals nor the rows count them. The
// figures then come in two ways: a checkout receipt shows what this payment put towards each
// treatment, a plain one shows what has been paid on it so far.
QCoro::Task<QByteArray> PdfService::generateProcedureReceiptPdf(QString currency, PdfPageFormat pageFormat,
                                                                std::optional<int> patientAge, QString patientName,
                                                                const l10n::AppStrings& strings, QString title,
                                                                QList<models::Treatment> treatments,
                                                                PdfProcedureReceiptOptions options)
{
    QList<models::Treatment> used;
    for (const models::Treatment& t : treatments)
        if (t.status != models::TreatmentStatus::cancelled)
            used.append(t);
    // The presence of the map decides, not its content: an empty map still means checkout, and a
    // treatment without an entry counts as 0 paid.
    const bool checkout = options.checkoutAllocations.has_value();
    auto allocation = [&](const models::Treatment& t) {
        return checkout ? options.checkoutAllocations->value(t.id, 0.0) : 0.0;
    };
    double charged = 0;
    double paid = 0;
    for (const models::Treatment& t : used) {
        charged += t.netPrice();
        paid += checkout ? allocation(t) : t.paidAmount;
    }
    // A given checkout total replaces the sum of the net prices, whether or not allocations came
    // with it. The rows below are not affected.
    if (options.checkoutTotal)
        charged = *options.checkoutTotal;
    // Paying more than was charged leaves nothing to collect instead of a negative amount: 100
    // charged and 120 paid gives 0, while 100 and 70 gives 30.
    const double toCollect = std::max(0.0, charged - paid);

    // The catalogue is read before the first suspension: the caller's texts need not outlive the build.
    const QString procedureLabel = strings.procedure();
    const QStringList headers{procedureLabel, strings.tooth(), strings.total(), strings.paid(), strings.toCollect()};
    const QString ageLabel = strings.age();
    const QString totalLabel = strings.total();
    const QString paidLabel = strings.paid();
    const QString toCollectLabel = strings.toCollect();
    QStringList directionTexts{patientName, title, strings.procedures()};
    QList<QStringList> rows;
    for (const models::Treatment& t : used) {
        directionTexts << t.procedureName << t.doctorName.value_or(QString());
        QString name = t.procedureName;
        // At checkout one table mixes earlier work with today's, so the group's name is put before
        // the procedure to tell the rows apart.
        if (checkout)
            name = (options.previousTreatmentIds.contains(t.id) ? strings.pastProcedures() : strings.todaysProcedures())
                + QStringLiteral(": ") + t.procedureName;
        QStringList teeth;
        for (int tooth : t.toothNumbers)
            teeth.append(QString::number(tooth));
        // At checkout the row shows what was open before this payment, so that it adds up by
        // itself: 60 outstanding with 40 allocated prints 100 charged, 40 paid and 60 to collect.
        const double rowCharged = checkout ? t.outstanding() + allocation(t) : t.netPrice();
        const double rowPaid = checkout ? allocation(t) : t.paidAmount;
        rows.append({name, teeth.isEmpty() ? QStringLiteral("-") : teeth.join(QStringLiteral(", ")),
                     utils::formatCurrencyAmount(rowCharged, currency), utils::formatCurrencyAmount(rowPaid, currency),
                     utils::formatCurrencyAmount(t.outstanding(), currency)});
    }

    // From here on only the copied texts are used, as strings is a reference and may be gone after
    // this suspension.
    const PdfBranding branding = co_await m_branding();
    const PdfFontTheme fonts = loadPdfFontTheme();
    const PdfDocumentFrame frame(branding, fonts, pageFormat, PdfDocumentFrame::_isRtl(directionTexts));
    PdfTableOptions table;
    // The keys below are zero-based places in headers: 2, 3 and 4 are total, paid and to collect.
    // A column added or moved in headers must be moved in the rows and here as well.
    const PdfCellAlign amountColumn{PdfAlign::Right, true};
    table.cellAlignments = {{2, amountColumn}, {3, amountColumn}, {4, amountColumn}};

    PdfTextOptions end;
    end.align = PdfAlign::End;
    end.stretch = false;
    end.direction = PdfDirection::Page;
    const PdfBlockPtr totals = pdfColumn(
        {pdfText(totalLabel + QStringLiteral(": ") + utils::formatCurrencyAmount(charged, currency), {}, end),
         pdfText(paidLabel + QStringLiteral(": ") + utils::formatCurrencyAmount(paid, currency), {}, end),
         pdfSpacer(4),
         pdfText(toCollectLabel + QStringLiteral(": ") + utils::formatCurrencyAmount(toCollect, currency),
                 {14, true, ink::accent}, end)},
        PdfCross::End, false);
    PdfBoxStyle atRight;
    atRight.childAlign = PdfAlign::Right;

    // The banner carries the day of printing, because no date is passed in; a receipt printed
    // again later shows the later day.
    co_return finish(frame._responsiveMultiPage({
        frame._buildHeader(title),
        pdfSpacer(20),
        frame._buildPatientBanner(ageLabel, utils::showDay(QDateTime::currentDateTime()), patientAge, patientName),
        pdfSpacer(16),
        frame._buildResponsiveTable(headers, rows, table),
        pdfSpacer(14),
        pdfBox(totals, atRight),
    }));
}

} // namespace services
