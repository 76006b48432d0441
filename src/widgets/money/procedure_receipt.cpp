/*
 * Prints a receipt for a patient's procedures, either straight away or after asking. The offer
 * puts up a modal question and, on a yes, awaits the same printing coroutine, which hands the
 * share service a builder that makes the PDF once it is given a page format. The question runs a
 * nested event loop and the printing suspends, so the anchor is held weakly and checked again
 * before it is used.
 */
#include "widgets/money/procedure_receipt.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "utils/money_format.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"

#include <QDebug>
#include <QPushButton>
#include <QWidget>

namespace widgets {

QCoro::Task<void> printProcedureReceipt(services::ShareService share, const l10n::AppStrings* strings,
                                        ProcedureReceipt receipt)
{
    const QString title = receipt.title.isEmpty() ? strings->procedureReceipt() : receipt.title;
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    services::PdfLayoutBuilder builder = [strings, receipt,
                                          title](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        // Lives in the coroutine's frame, so it stays alive until the awaited document is
        // finished.
        services::PdfService pdf;
        co_return co_await pdf.generateProcedureReceiptPdf(receipt.currency, format, receipt.patientAge,
                                                           receipt.patientName, *strings, title, receipt.procedures,
                                                           receipt.options);
    };
    co_await share.printPdf(std::move(builder), title);
}

QCoro::Task<void> offerProcedureReceipt(QPointer<QWidget> anchor, const l10n::AppStrings* strings,
                                        services::ShareService share, ProcedureReceipt receipt, QString logTag)
{
    if (!anchor || receipt.procedures.isEmpty())
        co_return;
    // On the heap: the window may close under the question, taking the dialog with it.
    QString message = strings->collectedSuccessfully();
    // Without a recorded amount the message stays one line; with one, a second line names that
    // amount in the receipt's currency.
    if (receipt.recorded)
        message += QLatin1Char('\n') + strings->collectedLessThanTyped() + QLatin1Char(' ')
                   + utils::formatCurrencyAmount(*receipt.recorded, receipt.currency);
    QPointer<ConfirmDialog> question = new ConfirmDialog(strings->printReceipt(), message,
                                                         strings->no(), strings->printReceipt(),
                                                         strings->direction(), ConfirmDialog::Style::Normal, anchor);
    question->confirmButton()->setIcon(IconProvider::icon(QStringLiteral("print"), AppColors::onPrimary, 18));
    const bool print = question->exec() == QDialog::Accepted;
    if (!question)
        co_return;
    // Deleted by hand, as its parent would otherwise keep every answered question until the window
    // goes.
    delete question.data();
    if (!print || !anchor)
        co_return;
    // A failure to make or print the document ends here, so awaiting the offer does not throw for
    // it; the payment is already recorded.
    try {
        co_await printProcedureReceipt(std::move(share), strings, std::move(receipt));
    } catch (...) {
        qDebug().noquote() << logTag + QStringLiteral(" receipt failed: ")
                                  + services::failureText(std::current_exception());
        // The window may have closed while the print was awaited; the log line above is written
        // either way.
        if (anchor)
            MessageBar::showError(anchor, services::failureMessage(std::current_exception(), *strings));
    }
}

} // namespace widgets
