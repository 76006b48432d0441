// The money page's actions: sales and purchases through their dialogs, a collection on a sale, deleting, and
// printing a receipt, an invoice or the period's summary. The writes are the money services'; after each one
// that went through the page loads again.

#include "screens/money/purchases_screen.h"

#include "services/off_thread.h"

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/patient.h"
#include "models/payment_collections.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/sale_service.h"
#include "services/off_thread.h"
#include "services/patients/patient_service.h"
#include "services/pdf/pdf_job.h"
#include "services/pdf/pdf_service.h"
#include "services/state_error.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "utils/typed_number.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/money/expense_dialog.h"
#include "widgets/money/sale_dialog.h"
#include "widgets/money/typed_amount.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/print_progress_dialog.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace screens {

namespace purchases_actions_detail {

// The amount typed into the collection dialog, or none when cancelled. Save takes only an amount the field
// accepts: anything else shows why under the field and keeps the dialog open.
std::optional<double> askCollection(QWidget* parent, const l10n::AppStrings& s, const QString& currency,
                                    double remaining)
{
    // The dialog is handed to execOwnedDialog at the end, whose reader still uses the field, so
    // nothing here may delete the dialog by itself. The field starts with the whole remaining
    // amount: with 300 left, pressing Save at once collects all 300.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("recordPaymentDialog"));
    dialog->setLayoutDirection(s.direction());
    dialog->setWindowTitle(s.recordPayment());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(s.recordPayment(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    auto* field = new QLineEdit(widgets::amountFieldText(remaining), dialog);
    field->setObjectName(QStringLiteral("collectionAmount"));
    field->setPlaceholderText(s.amount());
    // The last argument is the object name that the Save button gets further down; the two must
    // stay the same when either is renamed.
    widgets::markNumberField(field, s.amount(), utils::amountRule(), QStringLiteral("saveCollection"));
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(new QLabel(currency, dialog));
    column->addLayout(row);
    QLabel* error = widgets::refusalLabel(dialog, QStringLiteral("collectionAmountError"));
    column->addWidget(error);
    // textEdited fires for typing only, not for text set by code, so a refusal stays visible until
    // the person changes the amount.
    QObject::connect(field, &QLineEdit::textEdited, error, &QLabel::hide);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(s.cancel(), dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* save = new QPushButton(s.save(), dialog);
    save->setObjectName(QStringLiteral("saveCollection"));
    save->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The catalogue is captured by address. That holds because the dialog runs inside this
    // function, while the reference passed in is still valid.
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, error, strings = &s] {
        const utils::TypedNumber amount = utils::readTypedNumber(field->text(), utils::amountRule());
        if (amount.ok())
            return dialog->accept();
        widgets::showRefusal(
            error, utils::typedNumberMessage(*strings, strings->amount(), amount, utils::amountRule()));
    });
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    field->setFocus();
    // Only the Save handler accepts the dialog, so the text has already passed the same rule by
    // then. It is read again because accept() carries no value. Cancelling or closing the window
    // gives no amount, which the caller takes as nothing to do.
    return widgets::execOwnedDialog(dialog, [field](QDialog* d) -> std::optional<double> {
        if (d->result() != QDialog::Accepted)
            return std::nullopt;
        const utils::TypedNumber amount = utils::readTypedNumber(field->text(), utils::amountRule());
        return amount.ok() ? std::optional(amount.value) : std::nullopt;
    });
}

// The invoice's item table rows: name (a visit line marked already paid), quantity, price, line total.
QList<QStringList> itemRows(const l10n::AppStrings& s, const QList<std::tuple<QString, double, double, bool>>& items)
{
    // The line total is worked out here rather than taken from the record: quantity 2 at a price
    // of 150 gives 300. The four cells must keep the order of the headers that both invoice
    // printers set.
    QList<QStringList> rows;
    for (const auto& [name, quantity, price, visit] : items)
        rows.append({visit ? name + QStringLiteral(" (") + s.alreadyPaid() + QLatin1Char(')') : name,
                     utils::plainNumberText(quantity), utils::formatMoneyAmount(price),
                     utils::formatMoneyAmount(quantity * price)});
    return rows;
}

} // namespace purchases_actions_detail

namespace psa = purchases_actions_detail;

// Rethrows the stored exception to find its type, so it must not be null. Two refusals of the sale
// service are matched by their whole message, while a denied permission is looked for anywhere in
// the text. A StateError with another message leaves the try block normally and gets the general
// text at the end, as does every other exception.
QString PurchasesScreen::failureMessage(std::exception_ptr error) const
{
    const l10n::AppStrings& s = strings();
    try {
        std::rethrow_exception(error);
    } catch (const services::StateError& e) {
        if (e.message() == QLatin1String("visit_already_invoiced"))
            return s.visitAlreadyInvoiced();
        if (e.message() == QLatin1String("sale_total_below_paid"))
            return s.saleTotalBelowPaid();
        // The empty catch-all below is needed: without it an exception that is not a StateError
        // would leave this method instead of reaching the general message.
        if (e.message().contains(QLatin1String("permission-denied")))
            return s.noPermission();
    } catch (...) {
    }
    return services::failureMessage(error, s);
}

// The log gets the failure's own text, the person gets the translated message. It shows a message
// bar on the page, so coroutines call it only after checking that the page still exists.
void PurchasesScreen::failWrite(const QString& logLine, std::exception_ptr error)
{
    qDebug().noquote() << logLine + services::failureText(error);
    widgets::MessageBar::showError(this, failureMessage(error));
}

// The page can be closed while the dialog is open, so the guard is taken before it and checked
// after it, before any member is touched. A cancelled dialog gives no sale and nothing is written.
QCoro::Task<void> PurchasesScreen::newSale()
{
    QPointer<PurchasesScreen> self(this);
    auto* dialog = new widgets::SaleDialog(strings(), m_currency, m_user.id, std::nullopt, m_database, this);
    const std::optional<models::Sale> sale =
        widgets::execOwnedDialog(dialog, [](widgets::SaleDialog* d) { return d->result(); });
    if (!self || !sale)
        co_return;
    co_await writeSale(*sale);
}

// The same path as newSale with the expense dialog. The result goes through writePurchase, which
// tells a new record from an edited one by its id.
QCoro::Task<void> PurchasesScreen::newPurchase()
{
    QPointer<PurchasesScreen> self(this);
    auto* dialog = new widgets::ExpenseDialog(strings(), m_currency, m_user.id, std::nullopt, this);
    const std::optional<models::Expense> expense =
        widgets::execOwnedDialog(dialog, [](widgets::ExpenseDialog* d) { return d->result(); });
    if (!self || !expense)
        co_return;
    co_await writePurchase(*expense);
}

// Works on a copy of the selected record taken before the dialog opens. The sale is tried first,
// and its branch ends with co_return even when the dialog was cancelled, so one call opens at most
// one dialog. With neither a sale nor a purchase selected it does nothing.
QCoro::Task<void> PurchasesScreen::editSelected()
{
    QPointer<PurchasesScreen> self(this);
    if (const std::optional<models::Sale> sale = selectedSale()) {
        auto* dialog = new widgets::SaleDialog(strings(), m_currency, m_user.id, sale, m_database, this);
        const std::optional<models::Sale> edited =
            widgets::execOwnedDialog(dialog, [](widgets::SaleDialog* d) { return d->result(); });
        if (self && edited)
            co_await writeSale(*edited);
        co_return;
    }
    if (const std::optional<models::Expense> purchase = selectedPurchase()) {
        auto* dialog = new widgets::ExpenseDialog(strings(), m_currency, m_user.id, purchase, this);
        const std::optional<models::Expense> edited =
            widgets::execOwnedDialog(dialog, [](widgets::ExpenseDialog* d) { return d->result(); });
        if (self && edited)
            co_await writePurchase(*edited);
    }
}

// The common path of all writes on this page. It catches every exception and turns it into false,
// so callers need no try block of their own. Both the log line and the function are taken by
// value: the coroutine frame then owns them until the write ends, even if the page is closed
// meanwhile.
QCoro::Task<bool> PurchasesScreen::runWrite(QString logLine, std::function<QCoro::Task<void>()> write,
                                            bool dropSelection)
{
    QPointer<PurchasesScreen> self(this);
    try {
        // The captures of a coroutine lambda live in the lambda object, not in its frame. The
        // parameter named write keeps that object alive over this wait; taking it by reference
        // could leave the captures dangling.
        co_await write();
    } catch (...) {
        if (self)
            self->failWrite(logLine, std::current_exception());
        co_return false;
    }
    // The selection is cleared before the reload, so the page does not go on pointing at a record
    // that was just deleted. A closed page skips both steps, yet the result stays true, since it
    // speaks of the write and not of the list. The reload is not awaited here.
    if (self) {
        if (dropSelection)
            self->m_selected.reset();
        self->load();
    }
    co_return true;
}

// An empty id means the record was never stored and is created; any other id is updated. Callers
// must therefore pass the id through unchanged when they edit.
QCoro::Task<bool> PurchasesScreen::writeSale(models::Sale sale)
{
    const services::SaleService sales(m_database);
    const QString logLine = QStringLiteral("[purchases_screen] sale error: ");
    // Captures copies of the service and the sale but not the page, so a write under way does not
    // depend on the page staying open.
    std::function<QCoro::Task<void>()> write = [sales, sale]() -> QCoro::Task<void> {
        if (sale.id.isEmpty())
            co_await sales.createSale(sale);
        else
            co_await sales.updateSale(sale);
    };
    // False keeps the selection, so an edited sale can stay selected after the reload.
    co_return co_await runWrite(logLine, std::move(write), false);
}

// Follows writeSale with the finance service: an empty id adds the expense, any other id updates
// it.
QCoro::Task<bool> PurchasesScreen::writePurchase(models::Expense expense)
{
    const services::FinanceService finance(m_database);
    const QString logLine = QStringLiteral("[purchases_screen] error: ");
    std::function<QCoro::Task<void>()> write = [finance, expense]() -> QCoro::Task<void> {
        if (expense.id.isEmpty())
            co_await finance.addExpense(expense);
        else
            co_await finance.updateExpense(expense);
    };
    co_return co_await runWrite(logLine, std::move(write), false);
}

// A sale with nothing left to pay is left alone before a dialog opens. The remaining amount comes
// from the page's copy and only prefills the field; the limit that counts is applied by the
// service when it writes.
QCoro::Task<void> PurchasesScreen::collectOnSelected()
{
    const std::optional<models::Sale> sale = selectedSale();
    if (!sale || sale->remaining() <= 0)
        co_return;
    QPointer<PurchasesScreen> self(this);
    // Drawn once for this dialog: a retry of an unanswered commit is not collected twice.
    const QString collectionId = services::SaleService(m_database).newCollectionId();
    // The test is written as not greater than zero, so it turns away zero and negative amounts and
    // also a value that is not a number, for which every comparison is false.
    const std::optional<double> amount = psa::askCollection(this, strings(), m_currency, sale->remaining());
    if (!self || !amount || !(*amount > 0))
        co_return;
    co_await collect(*sale, *amount, collectionId);
}

// Records one collection and reports a cut amount. The id must be the one drawn for the dialog, so
// that repeating the same collection is recognised. The returned flag is that of runWrite: false
// when the write failed and its message was already shown.
QCoro::Task<bool> PurchasesScreen::collect(models::Sale sale, double amount, QString collectionId)
{
    const services::SaleService sales(m_database);
    const QString logLine = QStringLiteral("[purchases_screen] collection error: ");
    // The service takes at most what remains when it writes; a larger amount typed is said to have been cut.
    auto collected = std::make_shared<double>(amount);
    // The user is copied as well, so the name and id recorded do not depend on the page still
    // being there.
    std::function<QCoro::Task<void>()> write
        = [sales, sale, amount, collectionId, collected, user = m_user]() -> QCoro::Task<void> {
        // Read when the write runs, not when the dialog opened: a dialog left open over midnight
        // books the collection on the new day.
        const QString day = utils::storedDay(utils::Clock::now());
        const std::optional<QString> id = collectionId;
        *collected = co_await sales.recordCollection(sale.id, amount, day, user.id, user.displayName, id);
    };
    QPointer<PurchasesScreen> self(this);
    const bool written = co_await runWrite(logLine, std::move(write), false);
    // With 500 typed and 300 remaining, the service returns 300, and as 300 is less than 500 the
    // notice names 300. The guard is checked again because the page may have closed during the
    // write.
    if (written && self && *collected < amount)
        widgets::MessageBar::showInfo(
            self, self->strings().paymentCutToRemainder(utils::formatCurrencyAmount(*collected, self->m_currency)));
    co_return written;
}

// The second line appears only when money was already collected, because deleting the sale takes
// that income away too. A sale with 200 collected shows the patient's name, then the warning
// followed by 200 in the page's currency; an unpaid sale shows the name alone.
QString PurchasesScreen::saleDeleteText(const models::Sale& sale) const
{
    QString text = sale.patientName;
    const double collected = sale.paidToDate();
    if (collected > 0)
        text += QLatin1Char('\n') + strings().deleteSaleTakesIncome() + QLatin1Char(' ')
                + utils::formatCurrencyAmount(collected, m_currency);
    return text;
}

// Asks first and deletes only on a yes. As in editSelected the sale comes first and ends the
// method, so a refused sale never leads on to the question about a purchase.
QCoro::Task<void> PurchasesScreen::deleteSelected()
{
    const l10n::AppStrings& s = strings();
    if (const std::optional<models::Sale> sale = selectedSale()) {
        if (widgets::ConfirmDialog::ask(this, s.delete_(), saleDeleteText(*sale), s.cancel(), s.delete_(), s.direction(),
                                        widgets::ConfirmDialog::Style::Destructive))
            co_await deleteSale(*sale);
        co_return;
    }
    if (const std::optional<models::Expense> purchase = selectedPurchase()) {
        const QString text = purchase->title + QStringLiteral(" — ") + utils::formatCurrencyAmount(purchase->amount, m_currency);
        if (widgets::ConfirmDialog::ask(this, s.delete_(), text, s.cancel(), s.delete_(), s.direction(),
                                        widgets::ConfirmDialog::Style::Destructive))
            co_await deletePurchase(*purchase);
    }
}

// Only the id goes into the write. True as the last argument drops the selection once the sale is
// gone; a failed delete keeps it, so the person can try again.
QCoro::Task<bool> PurchasesScreen::deleteSale(models::Sale sale)
{
    const services::SaleService sales(m_database);
    const QString logLine = QStringLiteral("[purchases_screen] delete error: ");
    std::function<QCoro::Task<void>()> write = [sales, id = sale.id]() -> QCoro::Task<void> {
        co_await sales.deleteSale(id);
    };
    co_return co_await runWrite(logLine, std::move(write), true);
}

// Deletes through the finance service and, like deleteSale, drops the selection only after
// success.
QCoro::Task<bool> PurchasesScreen::deletePurchase(models::Expense expense)
{
    const services::FinanceService finance(m_database);
    const QString logLine = QStringLiteral("[purchases_screen] delete error: ");
    std::function<QCoro::Task<void>()> write = [finance, id = expense.id]() -> QCoro::Task<void> {
        co_await finance.deleteExpense(id);
    };
    co_return co_await runWrite(logLine, std::move(write), true);
}

// Picks the document by the kind of record selected: an invoice for a sale or a purchase, a
// receipt for a payment. With nothing selected it does nothing. Printing changes no data, so none
// of these go through runWrite and the page is not reloaded.
QCoro::Task<void> PurchasesScreen::printSelected()
{
    if (const std::optional<models::Sale> sale = selectedSale())
        co_await printSaleInvoice(*sale);
    else if (const std::optional<models::Expense> purchase = selectedPurchase())
        co_await printPurchaseInvoice(*purchase);
    else if (const std::optional<models::Payment> payment = selectedPayment())
        co_await printReceipt(*payment);
}

// Looks up the patient's age, then hands the print service a builder that makes the PDF for a
// given page format. The currency is the one stored on the payment, not the page's own.
QCoro::Task<void> PurchasesScreen::printReceipt(models::Payment payment)
{
    QPointer<PurchasesScreen> self(this);
    // Held as a pointer so the builder can copy it. It points at the catalogue, which outlives the
    // page, and so stays valid however late the builder runs.
    const l10n::AppStrings* s = &strings();
    // Stays empty when the payment has no patient id, when no patient is found and when the lookup
    // fails. A missing age does not stop the receipt.
    std::optional<int> age;
    if (!payment.patientId.isEmpty()) {
        try {
            const services::PatientService patients(m_database);
            const std::optional<models::Patient> patient = co_await patients.getPatient(payment.patientId);
            if (patient)
                age = patient->age();
        } catch (...) {
            // Printed without the age.
        }
    }
    // The lookup may have outlasted the page, and the lines below read its members, so this check
    // has to come first.
    if (!self)
        co_return;
    // Captures everything by value and nothing of the page, because it runs inside the print call,
    // when the page may already be closed.
    services::PdfLayoutBuilder builder = [s, payment, age](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        // Named, not temporaries of the co_await: GCC 12 destroys such temporaries twice.
        const QString ageLabel = s->age();
        const QString amountLabel = s->amount();
        const QString day = utils::showStoredDay(payment.date);
        const QString dayLabel = s->date();
        const QString title = s->receipt();
        services::PdfService pdf;
        co_return co_await pdf.generateReceiptPdf(ageLabel, amountLabel, payment.currency, day, dayLabel,
                                                  payment.amount, format, age, payment.patientName, title);
    };
    const QString job = s->receipt() + QStringLiteral(" — ") + payment.patientName;
    // A copy in the coroutine's own frame: calling through the member would leave the print using
    // a destroyed object if the page closed during it.
    services::ShareService share = m_share;
    try {
        co_await share.printPdf(std::move(builder), job);
    } catch (...) {
        if (self)
            self->failWrite(QStringLiteral("[purchases_screen] error: "), std::current_exception());
    }
}

// Collects all texts while the page is surely there, then prints from that copy. The total is
// added up from the items, so it agrees with the printed lines.
QCoro::Task<void> PurchasesScreen::printSaleInvoice(models::Sale sale)
{
    QPointer<PurchasesScreen> self(this);
    const l10n::AppStrings& s = strings();
    QList<std::tuple<QString, double, double, bool>> items;
    double total = 0;
    // Two pieces at 150 and one at 50 give 2 × 150 + 1 × 50 = 350. Visit lines count in the sum
    // too; their mark changes only the name in the table.
    for (const models::SaleItem& item : sale.items) {
        items.append({item.name, item.quantity, item.unitPrice, item.isVisit()});
        total += item.quantity * item.unitPrice;
    }
    services::PdfInvoiceInput in;
    in.headerTitle = s.saleInvoice();
    in.boxTitle = sale.patientName;
    in.partyLabel = s.phone();
    // Sales filled from a patient before kept the stored national number, without its leading zero.
    if (sale.phone)
        in.partyText = utils::phone::shown(*sale.phone);
    in.invoiceNumberLabel = s.invoiceNumber();
    in.invoiceNumber = sale.invoiceNumber;
    in.dateLabel = s.date();
    in.dateText = utils::showStoredDay(sale.date);
    in.headers = {s.itemName(), s.quantity(), s.unitPrice(), s.lineTotal()};
    in.rows = psa::itemRows(s, items);
    in.grandTotalLabel = s.grandTotal();
    in.grandTotalText = utils::formatCurrencyAmount(total, m_currency);
    // The captured input is constant inside the lambda, so each call copies it and sets the page
    // format on the copy. One builder can then serve more than one format.
    services::PdfLayoutBuilder builder = [in](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        services::PdfInvoiceInput input = in;
        input.pageFormat = format;
        services::PdfService pdf;
        co_return co_await pdf.generateExpenseInvoicePdf(input);
    };
    const QString job = s.saleInvoice() + QStringLiteral(" — ") + sale.patientName;
    services::ShareService share = m_share;
    try {
        co_await share.printPdf(std::move(builder), job);
    } catch (...) {
        if (self)
            self->failWrite(QStringLiteral("[purchases_screen] sale invoice error: "), std::current_exception());
    }
}

// Uses the same layout as the sale invoice, with the supplier in place of the phone and the
// expense's note added.
QCoro::Task<void> PurchasesScreen::printPurchaseInvoice(models::Expense expense)
{
    QPointer<PurchasesScreen> self(this);
    const l10n::AppStrings& s = strings();
    QList<std::tuple<QString, double, double, bool>> items;
    // False because an expense line is never a visit, so no name gets the already paid mark.
    for (const models::ExpenseItem& item : expense.items)
        items.append({item.name, item.quantity, item.unitPrice, false});
    services::PdfInvoiceInput in;
    in.headerTitle = s.purchaseInvoice();
    in.boxTitle = expense.title;
    in.partyLabel = s.supplier();
    in.partyText = expense.supplier;
    in.invoiceNumberLabel = s.invoiceNumber();
    in.invoiceNumber = expense.invoiceNumber;
    in.dateLabel = s.date();
    in.dateText = utils::showStoredDay(expense.date);
    in.note = expense.note;
    in.headers = {s.itemName(), s.quantity(), s.unitPrice(), s.lineTotal()};
    in.rows = psa::itemRows(s, items);
    in.grandTotalLabel = s.grandTotal();
    // The amount stored on the expense, not a sum of its lines, so an expense without items still
    // prints its total.
    in.grandTotalText = utils::formatCurrencyAmount(expense.amount, m_currency);
    services::PdfLayoutBuilder builder = [in](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        services::PdfInvoiceInput input = in;
        input.pageFormat = format;
        services::PdfService pdf;
        co_return co_await pdf.generateExpenseInvoicePdf(input);
    };
    const QString job = s.purchaseInvoice() + QStringLiteral(" — ") + expense.title;
    services::ShareService share = m_share;
    try {
        co_await share.printPdf(std::move(builder), job);
    } catch (...) {
        if (self)
            widgets::MessageBar::showError(self, self->failureMessage(std::current_exception()));
    }
}

// Runs away from the window's thread when the summary is printed, so it may use only its arguments
// and no widget or member of a page. The four cells must match the order of paymentHeaders in
// printSummary.
QStringList PurchasesScreen::summaryPaymentRow(
    const l10n::AppStrings& s, const models::Payment& payment, bool showDoctors)
{
    QString source = models::paymentSourceLabel(s, payment);
    if (showDoctors)
        if (const std::optional<QString> doctor = models::paymentDoctorName(payment))
            source += QStringLiteral("  ·  ") + *doctor;
    return {payment.patientName, source, utils::showStoredDay(payment.date), utils::formatMoneyAmount(payment.amount)};
}

// Prints the payments and purchases the page currently finds for its period. Expense rows and
// totals are made here, on the page's thread, because they read its members; the payment rows are
// left to the builder.
QCoro::Task<void> PurchasesScreen::printSummary()
{
    QPointer<PurchasesScreen> self(this);
    const l10n::AppStrings& s = strings();
    const QList<models::Payment> payments = foundPayments();
    const QList<models::Expense> purchases = foundPurchases();
    // A doctor's name is added to the source only when the payments belong to more than one
    // doctor. With a single one it would repeat the same name on each row.
    const bool showDoctors = models::distinctEarningDoctors(payments) > 1;
    services::PdfFinanceInput in;
    in.title = s.purchases();
    in.periodText = m_period.startKey() + QStringLiteral(" — ") + m_period.endKey();
    in.paymentHeaders = { s.payments(), s.incomeBySource(), s.date(), s.amount() };
    in.expenseHeaders = {s.expenses(), s.date(), s.amount()};
    for (const models::Expense& e : purchases)
        in.expenseRows.append({ e.title.trimmed(), utils::showStoredDay(e.date), utils::formatMoneyAmount(e.amount) });
    const QString& cur = m_currency;
    in.totals.append({s.income(), utils::formatCurrencyAmount(income(), cur)});
    // Expenses and net profit appear only when no scope is set; otherwise the income stands alone.
    // Income of 1000 and expenses of 400 print a net profit of 600.
    if (!scope()) {
        in.totals.append({s.expenses(), utils::formatCurrencyAmount(spent(), cur)});
        in.totals.append({s.netProfit(), utils::formatCurrencyAmount(income() - spent(), cur)});
    }
    const QString job = s.purchases() + QLatin1Char(' ') + m_period.startKey();
    // A year's summary runs to hundreds of pages: it is written away from the window's thread (by the print
    // helper program once it is long) while a progress dialog over the page offers Cancel.
    auto progress = std::make_shared<widgets::PrintProgress>();
    // The catalogues live as long as the program: the rows of a year's payments are written away too.
    const l10n::AppStrings* catalogue = &s;
    // The payments are copied into the builder, so a reload of the page during the print cannot
    // change the list being written. The page itself goes in only as a guarded pointer, which
    // becomes null when the page is closed.
    services::PdfLayoutBuilder builder = [in, self, job, progress, payments, catalogue, showDoctors](
                                             pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        services::PdfFinanceInput input = in;
        input.pageFormat = format;
        // Opened here, so the progress dialog appears only once a layout is asked for. The job it
        // returns goes into the input, tying the PDF work to that dialog.
        input.job = progress->open(job, *catalogue, self);
        // Runs on another thread and therefore captures only plain copies and the catalogue, never
        // the page's pointer.
        auto rows = [payments, catalogue, showDoctors] {
            QList<QStringList> made;
            made.reserve(payments.size());
            for (const models::Payment& p : payments)
                made.append(summaryPaymentRow(*catalogue, p, showDoctors));
            return made;
        };
        input.paymentRows = co_await services::offThread(std::move(rows));
        services::PdfService pdf;
        co_return co_await pdf.generateFinancePdf(std::move(input));
    };
    services::ShareService share = m_share;
    try {
        // Cancelling arrives as an exception too, so its handler must stand before the catch-all,
        // or a cancelled print would be reported as a failure.
        co_await share.printPdf(std::move(builder), job);
    } catch (const pdf::PdfCancelled&) {
        // Stopped by the person: nothing to report.
    } catch (...) {
        if (self)
            self->failWrite(QStringLiteral("[purchases_screen] error: "), std::current_exception());
    }
    // Placed after the handlers so that it runs after success, cancelling and failure alike;
    // inside the try block an exception would skip it.
    progress->close();
}

} // namespace screens
