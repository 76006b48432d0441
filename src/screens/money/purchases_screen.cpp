/*
 * Shows a period's payments, sales and purchases as three tabs, with totals, a search and the
 * actions on the selected row. Data takes one path: load reads the lists and has a worker order
 * them and make table rows, derive sets the ordered and found lists, and refresh hands these to
 * the tabs, toolbar, view and status bar. String keys built from the load generation, order,
 * scope, tab, language and currency decide what can be reused. Setters change one piece of state,
 * then call load if the data read must change, or refresh if the lists held are enough.
 */
#include "screens/money/purchases_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/doctor_scope.h"
#include "models/payment_collections.h"
#include "models/pricing_settings.h"
#include "services/auth_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/off_thread.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "widgets/date_range_picker_dialog.h"
#include "widgets/desk/doctor_scope_selector.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_search_field.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"

#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

using namespace widgets::desk;

namespace screens {

namespace purchases_detail {

const QColor kGreen = AppColors::successInk;
const QColor kRed = AppColors::errorInk;
const QColor kOrange = AppColors::warningInk;
const QString kDot = QStringLiteral("  ·  ");

// These values are passed to m_views as page indexes, so their order has to match the order of the
// pages in that stack.
enum View { spinnerView, failedView, tableView, compactView };

QString dayCell(const QString& stored)
{
    return utils::showStoredDay(stored.trimmed());
}

// A method other than loan or installments, an empty one included, is labelled as cash.
QString methodLabel(const l10n::AppStrings& s, const QString& method)
{
    if (method == models::SaleMethods::loan)
        return s.methodLoan();
    if (method == models::SaleMethods::installments)
        return s.methodInstallments();
    return s.methodCash();
}

// Adds quantity times unit price over the items: 2 at 50 and 1 at 30 give 130. A sale without
// items totals 0.
double saleTotal(const models::Sale& sale)
{
    double total = 0;
    for (const models::SaleItem& item : sale.items)
        total += item.quantity * item.unitPrice;
    return total;
}

QueueCell faded(const QString& text, double opacity)
{
    QueueCell cell = QueueCell::plain(text);
    cell.opacity = opacity;
    return cell;
}

// Leaves out blank parts so that no separator stands alone: "A", "" and "B" become "A  ·  B".
// Blankness is tested on a trimmed copy; the parts kept are joined as they came.
QString joinFilled(const QStringList& parts)
{
    QStringList filled;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            filled.append(p);
    return filled.join(kDot);
}

// The day cells of a period's rows: a few dozen days shared by thousands of rows.
class DayCells {
public:
    // Formats a stored day the first time it is met and answers from the hash afterwards. The key
    // is the raw string, so two spellings of one day are formatted separately. The result is
    // returned by value, so a later insertion that rehashes the table can't affect it.
    QString operator()(const QString& stored)
    {
        auto it = m_days.constFind(stored);
        if (it == m_days.constEnd())
            it = m_days.insert(stored, dayCell(stored));
        return *it;
    }

private:
    QHash<QString, QString> m_days;
};

// The cells come in the order of the payments columns set in refreshView: date, patient, source,
// amount. A column added or moved there needs the same change here.
QueueRowData paymentRow(const models::Payment& p, const l10n::AppStrings& s, const QString& cur, DayCells& days)
{
    QueueCell day = QueueCell::plain(days(p.date));
    day.weight = QFont::Medium;
    QueueCell name = QueueCell::plain(p.patientName);
    name.weight = QFont::DemiBold;
    return { p.id,
        { day, name, QueueCell::plain(models::paymentSourceLabel(s, p)),
            QueueCell::bold(utils::formatCurrencyAmount(p.amount, cur), kGreen) },
        kGreen };
}

// Makes the eight cells of the sales columns, in refreshView's order. The balance sets the look:
// with 180 paid and 120 remaining the accent is orange, 180 is green and 120 bold red; with
// nothing remaining the accent is green, the last cell is a dash and the row is flagged as
// settled.
QueueRowData saleRow(const models::Sale& sale, const l10n::AppStrings& s, const QString& cur, DayCells& days)
{
    const double remaining = sale.remaining();
    const double paid = sale.paidToDate();
    const QColor accent = remaining > 0 ? kOrange : kGreen;
    QueueRowData row { sale.id, {}, accent, remaining <= 0 };
    QueueCell name = QueueCell::plain(sale.patientName);
    name.weight = QFont::DemiBold;
    // The dash replaces an invoice number that has no value; one that is present but empty stays
    // an empty cell.
    row.cells = { QueueCell::plain(days(sale.date)), faded(sale.invoiceNumber.value_or(QStringLiteral("—")), 0.7), name,
        faded(utils::phone::shown(sale.phone.value_or(QString())), 0.7), QueueCell::plain(methodLabel(s, sale.method)),
        QueueCell::plain(utils::formatCurrencyAmount(saleTotal(sale), cur)),
        paid > 0 ? QueueCell { utils::formatCurrencyAmount(paid, cur), {}, kGreen } : faded(QStringLiteral("—"), 0.45),
        remaining > 0 ? QueueCell::bold(utils::formatCurrencyAmount(remaining, cur), kRed)
                      : QueueCell::bold(QStringLiteral("—"), kGreen) };
    return row;
}

// Five cells in the order of the purchases columns in refreshView. It takes no strings object
// because nothing in a purchase row is translated.
QueueRowData purchaseRow(const models::Expense& e, const QString& cur, DayCells& days)
{
    QueueCell title = QueueCell::plain(e.title);
    title.weight = QFont::DemiBold;
    return { e.id,
        { QueueCell::plain(days(e.date)), title, faded(e.supplier.value_or(QStringLiteral("—")), 0.7),
            faded(e.invoiceNumber.value_or(QStringLiteral("—")), 0.7),
            QueueCell::bold(utils::formatCurrencyAmount(e.amount, cur), kRed) },
        kRed };
}

// The lists of a period in a scope and an order: what the page shows before any search.
struct OrderedLists {
    QList<models::Payment> payments;
    QList<models::Sale> sales;
    QList<models::Expense> purchases;
};

// Works on its arguments alone, reading no page state, so that load can run it on a worker and
// derive can run it on the window's thread with the same outcome.
OrderedLists orderLists(const QList<models::Payment>& payments, const QList<models::Sale>& sales,
    const QList<models::Expense>& expenses, const std::optional<QString>& doctor, utils::ChronologicalOrder order)
{
    OrderedLists lists;
    // Without a scope the loaded list is used as it is: no copy of every payment.
    const QList<models::Payment> scoped = doctor ? models::paymentsForDoctor(payments, doctor) : payments;
    // The sort is given both the record's own day and its creation time, since many records share
    // a day.
    lists.payments = utils::sortedChronologically(
        scoped, [](const models::Payment& p) { return p.date; }, [](const models::Payment& p) { return p.createdAt; },
        order);
    // Under a doctor's scope only payments are filled in. Sales and purchases stay empty, which
    // also brings the totals computed from them to zero; refresh and refreshStatus therefore hide
    // those tabs and figures instead of showing zeros.
    if (!doctor) {
        lists.sales = utils::sortedChronologically(
            sales, [](const models::Sale& s) { return s.date; }, [](const models::Sale& s) { return s.createdAt; },
            order);
        lists.purchases = utils::sortedChronologically(
            expenses, [](const models::Expense& e) { return e.date; },
            [](const models::Expense& e) { return e.createdAt; }, order);
    }
    return lists;
}

// The wide table's rows of one tab, in the lists' order.
QList<QueueRowData> tableRows(int tab, const OrderedLists& lists, const l10n::AppStrings& s, const QString& cur)
{
    // Rows follow the ordered list one for one, so row i is record i. The positions derive
    // collects for a search depend on this.
    QList<QueueRowData> rows;
    // The day cache belongs to this one call, so a run on a worker shares no cache with the
    // window's thread.
    DayCells days;
    if (tab == PurchasesScreen::salesTab) {
        rows.reserve(lists.sales.size());
        for (const models::Sale& sale : lists.sales)
            rows.append(saleRow(sale, s, cur, days));
    } else if (tab == PurchasesScreen::purchasesTab) {
        rows.reserve(lists.purchases.size());
        for (const models::Expense& e : lists.purchases)
            rows.append(purchaseRow(e, cur, days));
    } else {
        rows.reserve(lists.payments.size());
        for (const models::Payment& p : lists.payments)
            rows.append(paymentRow(p, s, cur, days));
    }
    return rows;
}

} // namespace purchases_detail

namespace pd = purchases_detail;

// What a load made away from the window's thread, for the keys it was made for: derive and refreshView
// take it while their keys still match.
struct PurchasesScreen::Prepared {
    // Key from orderedKey for the lists below; derive takes them when it equals the key of the
    // page's current state.
    QString orderedFor;
    pd::OrderedLists lists;
    // The same key extended by tab, language and currency. If just the tab changed while the
    // worker ran, the lists can still be taken although the rows can't.
    QString rowsFor;
    QList<QueueRowData> rows;
    QList<widgets::desk::QueueTableModel::ColumnSurvey> surveys; // of the rows, for laying out the columns
};

PurchasesScreen::PurchasesScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                                 services::ShareService share, QWidget* parent)
    : DeskListPage(parent), m_user(std::move(user)), m_locale(locale), m_database(std::move(database)),
      m_share(std::move(share)), m_period(services::todayRange())
{
    setObjectName(QStringLiteral("purchasesScreen"));
    // The lambda drops the bool that clicked carries, which would otherwise be handed to load as
    // its quiet argument.
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    addViews();

    m_searchField->setOnChanged([this](const QString& text) { setSearch(text); });
    m_periodButton->setOnSelected([this](const services::DateRange& range) { setPeriod(range); });
    // The button's callback is a coroutine giving an optional range; no value means that no range
    // was chosen.
    m_periodButton->setOnCustom([this]() -> QCoro::Task<std::optional<services::DateRange>> {
        co_return co_await askRange();
    });
    m_tabs->setOnSelect([this](int index) { setTab(index); });
    const auto onSelect = [this](const QString& id) { select(id); };
    const auto onActivate = [this](const QString& id) { activate(id); };
    m_table->setOnSelect(onSelect);
    m_table->setOnActivate(onActivate);
    m_compact->setOnSelect(onSelect);
    m_compact->setOnActivate(onActivate);
    // A change of language needs no new read: the language code is part of rowsKey, so refresh
    // finds the table's key outdated and makes the rows again with the new texts.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &PurchasesScreen::refresh);

    // The load shows the page at once, waiting for the period's lists: it is made once, not twice, in this turn.
    load();
    // Runs on its own beside the load. The page works without the doctor list and refreshes again
    // when it arrives.
    loadDoctors();
    followPeriod();
}

// Payments, sales and purchases written anywhere show without Refresh: the period is read again (on the
// worker, as every load), once per burst of changes.
void PurchasesScreen::followPeriod()
{
    // The follower is made once, as a child of the page, and reused for later periods; its signal
    // is connected here a single time, so one change doesn't start several loads.
    if (!m_follower) {
        m_follower = new services::ChangeFollower(this);
        connect(m_follower, &services::ChangeFollower::changed, this, [this] { load(true); });
    }
    // The former period's subscriptions go first, or changes outside the period shown would keep
    // causing reads.
    m_follower->clear();
    const QString start = m_period.startKey();
    const QString end = m_period.endKey();
    const services::FinanceService finance(m_database);
    const services::SaleService sales(m_database);
    m_follower->follow(finance.paymentChangesForRange(start, end));
    m_follower->follow(finance.expenseChangesForRange(start, end));
    // The outstanding list holds unpaid sales of any date, so a change to a sale outside the
    // period can matter to it; then every sale is followed, matching what load reads in that mode.
    m_follower->follow(m_outstandingOnly ? sales.allSaleChanges() : sales.saleChangesForRange(start, end));
}

PurchasesScreen::~PurchasesScreen()
{
    // A year's lists take as long to free as to read: they go on a worker while the next page opens.
    services::letGoOffThread(std::make_tuple(std::move(m_payments), std::move(m_expenses), std::move(m_sales),
        std::move(m_foundPayments), std::move(m_foundSales), std::move(m_foundPurchases), std::move(m_orderedPayments),
        std::move(m_orderedSales), std::move(m_orderedPurchases), std::move(m_prepared)));
}

const l10n::AppStrings& PurchasesScreen::strings() const
{
    return m_locale.strings();
}

// Looks for the query in each field, ignoring case, and then compares digits alone. A query of
// "0912-345" has the digits 0912345, which are found in a phone stored as "0912 345 678" although
// the plain text differs. A blank query matches everything; blank fields are skipped.
bool PurchasesScreen::_matches(const QString& query, const QStringList& fields)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    QString digits;
    for (const QChar c : q)
        if (c.isDigit())
            digits.append(c);
    for (const QString& field : fields) {
        const QString f = field.toLower();
        if (f.isEmpty())
            continue;
        if (f.contains(q))
            return true;
        // Without this check a query that has no digits would match every filled field, since any
        // string contains the empty string.
        if (!digits.isEmpty()) {
            QString fieldDigits;
            for (const QChar c : f)
                if (c.isDigit())
                    fieldDigits.append(c);
            if (fieldDigits.contains(digits))
                return true;
        }
    }
    return false;
}

// Reads the period's lists and installs them together. Loads may overlap: each takes a number, and
// after each wait that matters the page's existence and the number are checked, so an older answer
// can't replace a newer one. A quiet load leaves the current view up while it reads.
QCoro::Task<void> PurchasesScreen::load(bool quiet)
{
    // The page may be destroyed while this coroutine waits. After a co_await, members are reached
    // through this guarded pointer, once it is known not to be null.
    QPointer<PurchasesScreen> self(this);
    const int number = ++m_loadNumber;
    // After a failure even a quiet load counts as a visible one: m_loading then disables the retry
    // button, and a second failure is shown instead of merely logged.
    if (!quiet || m_loadFailure) {
        m_loading = true;
        refresh();
    }
    const QString start = m_period.startKey();
    const QString end = m_period.endKey();
    const bool outstandingOnly = m_outstandingOnly;
    // A copy of the handle held by the coroutine, so the services below don't refer to the page,
    // which can go away during the reads.
    const cloud::Database db = m_database;
    try {
        const services::FinanceService finance(db);
        const services::SaleService sales(db);
        const services::PricingService pricing(db);
        // A QCoro task starts running when it is called, not when it is awaited. Starting the four
        // reads before the first co_await lets them overlap; awaiting each call in turn would add
        // up their waiting times.
        QCoro::Task<QList<models::Payment>> readPayments = finance.paymentsForRange(start, end);
        QCoro::Task<QList<models::Expense>> readExpenses = finance.expensesForRange(start, end);
        QCoro::Task<models::PricingSettings> readPricing = pricing._readPricing();
        QCoro::Task<QList<models::Sale>> readSales =
            outstandingOnly ? sales.allOutstandingSales() : sales.salesForRange(start, end);
        QList<models::Payment> payments = co_await std::move(readPayments);
        QList<models::Expense> expenses = co_await std::move(readExpenses);
        const models::PricingSettings settings = co_await std::move(readPricing);
        QList<models::Sale> loaded = co_await std::move(readSales);
        // The pointer is tested first, because the number is read through it.
        if (!self || number != self->m_loadNumber) {
            // A read the page no longer wants (the period changed, or a change elsewhere asked again meanwhile)
            // lets its year go on a worker.
            services::letGoOffThread(std::make_tuple(std::move(payments), std::move(expenses), std::move(loaded)));
            co_return;
        }
        // A year's lists are ordered and made into the table's rows away from the window's thread, for the
        // scope, order and tab of now; the spinner stays meanwhile.
        auto prepared = std::make_shared<Prepared>();
        // The lists will be installed under the next generation, so the key is made with the
        // number the counter reaches further down. With generation 4 now, the key says 5, and
        // derive finds it equal after the increment. Only the latest load gets that far, so no
        // other load can use up that number in between.
        prepared->orderedFor = self->orderedKey(self->m_loadedGeneration + 1);
        prepared->rowsFor = self->rowsKey(prepared->orderedFor, settings.currency);
        const bool wide = self->width() >= 600;
        // Scope, order and tab are read here, on the window's thread, and captured by value; the
        // worker doesn't touch the page. If the person changes one of them meanwhile, the keys no
        // longer match and derive or refreshView makes that part itself.
        auto prepare = [prepared, payments, expenses, loaded, doctor = self->scope(), order = self->m_order,
                           tab = self->m_tab, strings = &self->strings(), currency = settings.currency, wide] {
            prepared->lists = pd::orderLists(payments, loaded, expenses, doctor, order);
            if (wide) {
                prepared->rows = pd::tableRows(tab, prepared->lists, *strings, currency);
                prepared->surveys = widgets::desk::QueueTable::surveyRows(prepared->rows);
            }
            return prepared;
        };
        co_await services::offThread(std::move(prepare));
        // Checked again, because the page may have closed or another load may have started while
        // the worker ran.
        if (!self || number != self->m_loadNumber)
            co_return;
        // The lists replaced (a year's, when the period changes or is read again) are freed on a worker.
        services::letGoOffThread(std::make_tuple(std::exchange(self->m_payments, payments),
            std::exchange(self->m_expenses, expenses), std::exchange(self->m_sales, loaded),
            std::exchange(self->m_prepared, prepared)));
        // Must come before refresh: the generation is the part of the key that tells derive the
        // lists are new. Left unchanged, derive would go on showing the old ordered lists.
        ++self->m_loadedGeneration;
        self->m_currency = settings.currency;
        self->m_loading = false;
        self->m_loadFailure = nullptr;
        self->refresh();
    } catch (...) {
        // A failure of a read no longer wanted is dropped, so it can't cover the result of a newer
        // load.
        if (!self || number != self->m_loadNumber)
            co_return;
        // This asks the page's state, not the quiet argument. A quiet load that overtook a visible
        // one finds m_loading still true, and its failure must be shown, or the spinner would
        // never end.
        if (!self->m_loading) {
            // A read again after a change elsewhere that fails leaves the period's figures as they were read.
            qDebug().noquote() << QStringLiteral("[money] read again failed: ")
                                      + services::failureText(std::current_exception());
            co_return;
        }
        // The exception itself is stored, not its text, so refresh can word the message again when
        // the language changes.
        self->m_loadFailure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[money] load failed: ") + services::failureText(self->m_loadFailure);
        // Shown as a failure with figures blanked, never as an empty period a person could take for real.
        self->m_loading = false;
        self->refresh();
    }
}

// Fetches the doctors for the scope selector. If that fails the failure is logged and the list
// stays as it was, so the page goes on with its payments, sales and purchases.
QCoro::Task<void> PurchasesScreen::loadDoctors()
{
    QPointer<PurchasesScreen> self(this);
    try {
        const services::AuthService auth(cloud::UserDirectory(), m_database, nullptr);
        const QList<models::AppUser> users = co_await auth.getDoctorUsers();
        if (!self)
            co_return;
        // The size of this list goes into scope, so its arrival can change whose payments are
        // shown; the refresh that follows derives the lists again if it does.
        self->m_doctors = services::AuthService::practisingFrom(users);
        self->refresh();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[money] doctor list failed: ")
                                  + services::failureText(std::current_exception());
    }
}

void PurchasesScreen::setDoctorsForTesting(const QList<models::AppUser>& doctors)
{
    m_doctors = doctors;
    refresh();
}

QCoro::Task<std::optional<services::DateRange>> PurchasesScreen::askRange()
{
    // The dialog is a plain call and nothing here suspends; the Task return type is what the
    // period button's callback asks for.
    co_return widgets::DateRangePickerDialog::pick(this, strings(), m_period);
}

// Choosing a period ends the outstanding mode, in which sales are read without regard to dates.
// load and followPeriod both read m_period and m_outstandingOnly, so these are set before the
// calls.
void PurchasesScreen::setPeriod(const services::DateRange& period)
{
    m_period = period;
    m_outstandingOnly = false;
    m_selected.reset();
    load();
    followPeriod();
}

void PurchasesScreen::setSearch(const QString& text)
{
    m_search = text;
    // The selected row may not be among the new matches, so the toolbar must not go on acting on
    // it.
    m_selected.reset();
    refresh();
}

void PurchasesScreen::setTab(int tab)
{
    m_tab = tab;
    m_selected.reset();
    refresh();
}

void PurchasesScreen::setDoctorChoice(const std::optional<QString>& doctorId)
{
    m_doctorChoice = doctorId;
    // A doctor's scope has no sales or purchases tab, so the page moves to the one tab present in
    // every scope. No read is needed: the scope filters payments already loaded.
    m_tab = paymentsTab;
    m_selected.reset();
    refresh();
}

// Needs no read: the order is part of orderedKey, so derive sorts the loaded lists again. The
// selection stays, being held by id and not by position.
void PurchasesScreen::toggleOrder()
{
    m_order = m_order == utils::ChronologicalOrder::newestFirst ? utils::ChronologicalOrder::oldestFirst
                                                                : utils::ChronologicalOrder::newestFirst;
    refresh();
}

// Changes which sales are read, so it loads and follows anew. Switching on also opens the sales
// tab, where the effect is seen; switching off leaves the tab as it is.
void PurchasesScreen::toggleOutstandingOnly()
{
    m_outstandingOnly = !m_outstandingOnly;
    if (m_outstandingOnly)
        m_tab = salesTab;
    m_selected.reset();
    load();
    followPeriod();
}

// Updates the toolbar and both lists' selection without a full refresh, since choosing a row
// changes neither the lists nor the totals.
void PurchasesScreen::select(const std::optional<QString>& id)
{
    m_selected = id;
    refreshToolbar();
    m_table->setSelectedId(m_selected);
    m_compact->setSelectedId(m_selected);
}

// The id of the doctor the page is limited to, or no value for everyone. While the doctor list is
// empty, before it arrives or after its read failed, the count is given as 2, so that an unknown
// number isn't taken for a practice with one doctor or none.
std::optional<QString> PurchasesScreen::scope() const
{
    const int count = m_doctors.isEmpty() ? 2 : int(m_doctors.size());
    return models::effectiveDoctorId(count, m_user, m_doctorChoice);
}

// Names everything the ordered lists depend on. Generation 3 with order value 1 gives "3|1|all",
// or "3|1|doctor:d7" for doctor d7; the prefix keeps an id that happens to be "all" apart from no
// scope. Whatever else comes to affect orderLists must be added here.
QString PurchasesScreen::orderedKey(int generation) const
{
    const std::optional<QString> doctor = scope();
    return QString::number(generation) + QLatin1Char('|') + QString::number(int(m_order)) + QLatin1Char('|')
        + (doctor ? QStringLiteral("doctor:") + *doctor : QStringLiteral("all"));
}

// Adds what the row texts depend on beyond the lists: with tab 1, English and USD, "3|1|all"
// becomes "3|1|all|1|en|USD". The search is left out on purpose, as it hides rows without changing
// them.
QString PurchasesScreen::rowsKey(const QString& orderedFor, const QString& currency) const
{
    return orderedFor + QLatin1Char('|') + QString::number(m_tab) + QLatin1Char('|') + m_locale.languageCode()
        + QLatin1Char('|') + currency;
}

// Brings the ordered and found lists up to date with the page's state. Sorting is skipped while
// the key is unchanged, so typing in the search field only filters. It has to run before anything
// that shows counts, rows or totals.
void PurchasesScreen::derive()
{
    const QString orderedFor = orderedKey(m_loadedGeneration);
    if (orderedFor != m_orderedFor) {
        m_orderedFor = orderedFor;
        // The prepared lists are copied, which for a QList shares the data, and not moved:
        // m_prepared is still needed by refreshView for its rows. Without a matching key the sort
        // is done here, on the window's thread.
        pd::OrderedLists lists = m_prepared && m_prepared->orderedFor == orderedFor
            ? m_prepared->lists
            : pd::orderLists(m_payments, m_sales, m_expenses, scope(), m_order);
        services::letGoOffThread(std::make_tuple(std::exchange(m_orderedPayments, std::move(lists.payments)),
            std::exchange(m_orderedSales, std::move(lists.sales)),
            std::exchange(m_orderedPurchases, std::move(lists.purchases))));
    }
    if (m_search.trimmed().isEmpty()) {
        // With no search the found lists share the ordered ones' data. The lists replaced may hold
        // the last reference to an old period, so they too are released on a worker.
        services::letGoOffThread(std::make_tuple(std::exchange(m_foundPayments, m_orderedPayments),
            std::exchange(m_foundSales, m_orderedSales), std::exchange(m_foundPurchases, m_orderedPurchases)));
        // No value means no search is on and every row shows; an empty list would mean that
        // nothing matched.
        for (std::optional<QList<int>>& positions : m_foundPositions)
            positions.reset();
        return;
    }
    // The ordered lists filtered keep their order.
    const auto find = [this](const auto& ordered, auto& found, std::optional<QList<int>>& positions, auto fields) {
        found.clear();
        // Holds a list from the start, so a search without a match hides every row. For names
        // "x1", "y" and "x2", the query "x" gives positions 0 and 2, which are row numbers in the
        // table.
        positions.emplace();
        for (int i = 0; i < int(ordered.size()); ++i) {
            if (_matches(m_search, fields(ordered.at(i)))) {
                found.append(ordered.at(i));
                positions->append(i);
            }
        }
    };
    find(m_orderedPayments, m_foundPayments, m_foundPositions[paymentsTab],
         [](const models::Payment& p) { return QStringList{p.patientName}; });
    find(m_orderedSales, m_foundSales, m_foundPositions[salesTab], [](const models::Sale& s) {
        return QStringList{s.patientName, s.phone.value_or(QString()), s.invoiceNumber.value_or(QString())};
    });
    find(m_orderedPurchases, m_foundPurchases, m_foundPositions[purchasesTab], [](const models::Expense& e) {
        return QStringList{e.title, e.supplier.value_or(QString()), e.invoiceNumber.value_or(QString())};
    });
}

// Sums the payments found, so the figure follows both the search and the doctor's scope; spent and
// outstanding do the same for their lists.
double PurchasesScreen::income() const
{
    return services::FinanceService::totalPayments(foundPayments());
}

double PurchasesScreen::spent() const
{
    return services::FinanceService::totalExpenses(foundPurchases());
}

double PurchasesScreen::outstanding() const
{
    return services::SaleService::totalOutstanding(foundSales());
}

// Finds the selected id again at each call instead of keeping a copy, so the record is the one
// from the latest load. If the sale is gone after a reload there is no result, and the toolbar's
// sale actions go with it.
std::optional<models::Sale> PurchasesScreen::selectedSale() const
{
    if (m_tab != salesTab || !m_selected)
        return std::nullopt;
    for (const models::Sale& s : m_sales)
        if (s.id == *m_selected)
            return s;
    return std::nullopt;
}

std::optional<models::Expense> PurchasesScreen::selectedPurchase() const
{
    if (m_tab != purchasesTab || !m_selected)
        return std::nullopt;
    for (const models::Expense& e : m_expenses)
        if (e.id == *m_selected)
            return e;
    return std::nullopt;
}

std::optional<models::Payment> PurchasesScreen::selectedPayment() const
{
    if (m_tab != paymentsTab || !m_selected)
        return std::nullopt;
    // Looks through the payments found, not all those loaded, so one outside the doctor's scope is
    // never returned.
    for (const models::Payment& p : foundPayments())
        if (p.id == *m_selected)
            return p;
    return std::nullopt;
}

void PurchasesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Refreshes only when a width that changes the layout is crossed: 600 for the compact list,
    // 1000 for the row height, 1180 for the toolbar. Going from 1200 to 1100 crosses 1180 and
    // refreshes; 1100 to 1050 crosses none. The old width is negative before the first size, which
    // always refreshes.
    const bool compactBefore = event->oldSize().width() >= 0 && event->oldSize().width() < 600;
    const bool compactNow = event->size().width() < 600;
    const bool toolbarBefore = event->oldSize().width() >= 0 && event->oldSize().width() < 1180;
    const bool rowsBefore = event->oldSize().width() >= 0 && event->oldSize().width() < 1000;
    if (compactBefore != compactNow || toolbarBefore != (event->size().width() < 1180)
        || rowsBefore != (event->size().width() < 1000) || event->oldSize().width() < 0)
        refresh();
}

void PurchasesScreen::refresh()
{
    // First, because the tab counts, selection, rows and totals below all read the lists it sets.
    derive();
    const l10n::AppStrings& s = strings();
    setLayoutDirection(s.direction());
    m_searchField->setHint(s.searchPatients());
    m_retry->setText(s.retry());
    m_failure->setText(m_loadFailure ? services::failureMessage(m_loadFailure, s) : s.somethingWentWrong());
    // While a retry runs the failure page stays up, so the button is disabled to keep more loads
    // from being started by repeated clicks.
    m_retry->setEnabled(!m_loading);
    m_periodButton->setLabel(services::periodLabel(m_period));
    m_periodButton->setPresets({{s.today(), services::todayRange()},
                                {s.thisWeek(), services::thisWeekRange()},
                                {s.thisMonth(), services::thisMonthRange()},
                                {s.thisYear(), services::thisYearRange()}});
    m_scopeSelector->setInputs(s, m_user, m_doctors, m_doctorChoice,
                               [this](const std::optional<QString>& id) { setDoctorChoice(id); });
    const bool scoped = scope().has_value();
    QList<QueueTabItem> tabs{{paymentsTab, s.payments(), int(foundPayments().size())}};
    // The tabs offered match what orderLists fills in for this scope.
    if (!scoped) {
        tabs.append({salesTab, s.sales(), int(foundSales().size())});
        tabs.append({purchasesTab, s.expenses(), int(foundPurchases().size())});
    }
    m_tabs->setTabs(tabs, m_tab);
    refreshToolbar();
    refreshView();
    refreshStatus();
}

void PurchasesScreen::refreshToolbar()
{
    const l10n::AppStrings& s = strings();
    const bool scoped = scope().has_value();
    // Each of the three looks at its own tab first, so at most one of them has a value.
    const std::optional<models::Sale> sale = selectedSale();
    const std::optional<models::Expense> purchase = selectedPurchase();
    const std::optional<models::Payment> payment = selectedPayment();
    using Tap = std::function<void()>;
    QList<QList<QueueAction>> groups;
    QList<QueueAction> first;
    if (!scoped) {
        first.append({QStringLiteral("point_of_sale"), s.newSale(), Tap([this] { newSale(); }), {}, true});
        first.append({QStringLiteral("add_shopping_cart"), s.newPurchase(), Tap([this] { newPurchase(); })});
    }
    if (!first.isEmpty())
        groups.append(first);
    // An action that doesn't apply gets an empty callback instead of being left out, so the
    // buttons keep their places as the selection changes. Collecting needs a sale with something
    // still to pay.
    groups.append({{QStringLiteral("edit"), s.edit(), (sale || purchase) ? Tap([this] { editSelected(); }) : nullptr},
                   {QStringLiteral("payments"), s.collectPayment(),
                    sale && sale->remaining() > 0 ? Tap([this] { collectOnSelected(); }) : nullptr, pd::kGreen}});
    groups.append({{QStringLiteral("print"), (sale || purchase) ? s.printInvoice() : s.printReceipt(),
                    (sale || purchase || payment) ? Tap([this] { printSelected(); }) : nullptr},
                   {QStringLiteral("summarize"), s.printSummary(), Tap([this] { printSummary(); })}});
    groups.append({{QStringLiteral("delete_outline"), s.delete_(),
                    (sale || purchase) ? Tap([this] { deleteSelected(); }) : nullptr, pd::kRed}});
    const bool newest = m_order == utils::ChronologicalOrder::newestFirst;
    groups.append({{newest ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"), s.date(),
                    Tap([this] { toggleOrder(); })},
                   {QStringLiteral("pending_actions"), s.allRemainingPayments(), Tap([this] { toggleOutstandingOnly(); }),
                    m_outstandingOnly ? pd::kOrange : QColor()}});
    // The same 1180 that resizeEvent watches; if one is changed without the other, the toolbar no
    // longer switches at the right width.
    m_toolbar->setCompact(width() < 1180);
    m_toolbar->setOverflowLabel(s.toolbarMore());
    m_toolbar->setGroups(groups);
}

// Chooses the page of the stack and fills it. The wide table has three sources, cheapest first:
// the rows it already holds, the rows prepared by a load, or rows made here. The compact list is
// built anew from the records found.
void PurchasesScreen::refreshView()
{
    const l10n::AppStrings& s = strings();
    // A failure stays in view until a read succeeds; the retry button waits meanwhile.
    if (m_loadFailure) {
        m_views->setCurrentIndex(pd::failedView);
        return;
    }
    if (m_loading) {
        m_views->setCurrentIndex(pd::spinnerView);
        return;
    }
    const bool compact = width() < 600;
    m_table->setRowHeight(width() < 1000 ? 44 : 34);
    // The table holds every row of the tab's ordered list; a search only changes which of them show.
    const QString rowsFor = rowsKey(m_orderedFor, m_currency);
    // Equal keys mean that the table already holds these very rows, as after typing in the search
    // field, so only their visibility has to be updated.
    const bool rowsKept = !compact && rowsFor == m_rowsFor;
    // Rows a load made away from the window's thread for this very view.
    const bool rowsPrepared = !compact && !rowsKept && m_prepared && m_prepared->rowsFor == rowsFor;
    QList<QueueColumn> columns;
    QList<QueueRowData> rows;
    QList<widgets::desk::QueueTableModel::ColumnSurvey> surveys;
    QList<QueueCompactRow> compactRows;
    const QString& cur = m_currency;
    pd::DayCells dayCell;
    // The columns stand in the order of saleRow's cells.
    if (m_tab == salesTab) {
        // A narrow page gives up the phone, the method, the invoice number, then the date; never the amounts.
        columns = {{s.date(), 110, 1, Qt::AlignLeading, 4},
                   {s.invoiceNumber(), 110, 1, Qt::AlignLeading, 3},
                   {s.patientNameLabel(), std::nullopt, 3, Qt::AlignLeading},
                   {s.phone(), 130, 1, Qt::AlignLeading, 1},
                   {s.paymentMethod(), 120, 1, Qt::AlignLeading, 2},
                   {s.total(), 120, 1, Qt::AlignTrailing},
                   {s.paid(), 120, 1, Qt::AlignTrailing},
                   {s.remainingBalance(), 120, 1, Qt::AlignTrailing}};
        // On a wide page the loop runs over an empty list, as the table's rows come from tableRows
        // instead.
        for (const models::Sale& sale : compact ? foundSales() : QList<models::Sale>()) {
            const double remaining = sale.remaining();
            QueueCompactRow c;
            c.id = sale.id;
            c.accent = remaining > 0 ? pd::kOrange : pd::kGreen;
            c.dimmed = remaining <= 0;
            c.title = QueueCell::bold(sale.patientName);
            c.subtitle = pd::joinFilled({dayCell(sale.date), sale.invoiceNumber.value_or(QString()),
                                         sale.phone.value_or(QString()), pd::methodLabel(s, sale.method)});
            c.trailing = remaining > 0 ? QueueCell::bold(utils::formatCurrencyAmount(remaining, cur), pd::kOrange)
                                       : QueueCell::bold(s.settledFully(), pd::kGreen);
            // The sale's full total goes under the balance, so a row with 120 left of 300 shows
            // both amounts.
            c.trailing.below = utils::formatCurrencyAmount(pd::saleTotal(sale), cur);
            c.trailing.belowColor = AppColors::mutedText;
            compactRows.append(c);
        }
    } else if (m_tab == purchasesTab) {
        columns = {{s.date(), 120, 1, Qt::AlignLeading},
                   {s.expenseTitle(), std::nullopt, 3, Qt::AlignLeading},
                   {s.supplier(), std::nullopt, 2, Qt::AlignLeading},
                   {s.invoiceNumber(), 130, 1, Qt::AlignLeading},
                   {s.amount(), 140, 1, Qt::AlignTrailing}};
        for (const models::Expense& e : compact ? foundPurchases() : QList<models::Expense>()) {
            QueueCompactRow c;
            c.id = e.id;
            c.accent = pd::kRed;
            c.title = QueueCell::bold(e.title);
            c.subtitle = pd::joinFilled({dayCell(e.date), e.supplier.value_or(QString()),
                                         e.invoiceNumber.value_or(QString())});
            c.trailing = QueueCell::bold(utils::formatCurrencyAmount(e.amount, cur), pd::kRed);
            compactRows.append(c);
        }
    } else {
        columns = {{s.date(), 120, 1, Qt::AlignLeading},
                   {s.patientNameLabel(), std::nullopt, 3, Qt::AlignLeading},
                   {s.paymentSource(), std::nullopt, 2, Qt::AlignLeading},
                   {s.amount(), 140, 1, Qt::AlignTrailing}};
        for (const models::Payment& p : compact ? foundPayments() : QList<models::Payment>()) {
            QueueCompactRow c;
            c.id = p.id;
            c.accent = pd::kGreen;
            c.title = QueueCell::bold(p.patientName);
            c.subtitle = pd::joinFilled({dayCell(p.date), models::paymentSourceLabel(s, p)});
            c.trailing = QueueCell::bold(utils::formatCurrencyAmount(p.amount, cur), pd::kGreen);
            compactRows.append(c);
        }
    }
    if (rowsPrepared) {
        // Moving out of m_prepared is fine here because it is dropped at the end of this method.
        rows = std::move(m_prepared->rows);
        surveys = std::move(m_prepared->surveys);
    }
    else if (!compact && !rowsKept)
        rows = pd::tableRows(m_tab, { m_orderedPayments, m_orderedSales, m_orderedPurchases }, s, cur);
    const auto emptyView = [&s]() {
        auto* empty = new QWidget;
        auto* column = new QVBoxLayout(empty);
        column->addStretch(1);
        auto* icon = new QLabel(empty);
        icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("receipt_long"),
                                                    AppColors::withOpacity(AppColors::onSurface, 0.25), 56)
                            .pixmap(56, 56));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        column->addSpacing(16);
        auto* text = new QLabel(s.noData(), empty);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;")
                                .arg(AppColors::mutedText.name(QColor::HexArgb)));
        column->addWidget(text);
        column->addStretch(1);
        return empty;
    };
    if (compact) {
        // Forgets which rows the table holds, so that it is filled again when the page becomes
        // wide.
        m_rowsFor.clear();
        m_compact->setEmpty(emptyView());
        m_compact->setRows(compactRows);
        m_compact->setSelectedId(m_selected);
        m_views->setCurrentIndex(pd::compactView);
    } else {
        const std::optional<QList<int>>& shown = m_foundPositions[m_tab];
        if (rowsKept) {
            // Passed on even without a value, since rows hidden by an earlier search must show
            // again once the field is cleared.
            m_table->showRows(shown);
        } else {
            m_rowsFor = rowsFor;
            m_table->setEmpty(emptyView());
            m_table->setColumns(columns);
            // The rows go in before showRows, whose positions count within them.
            m_table->setRows(rows, std::move(surveys));
            if (shown)
                m_table->showRows(shown);
        }
        m_table->setSelectedId(m_selected);
        m_views->setCurrentIndex(pd::tableView);
    }
    // Taken, or made for a view no longer shown: either way not needed again.
    m_prepared.reset();
}

void PurchasesScreen::refreshStatus()
{
    const l10n::AppStrings& s = strings();
    // The same visual order as the period button above, which lays its label out in the page's direction.
    m_status->setTrailing(widgets::inReadingDirection(services::periodLabel(m_period), layoutDirection()));
    // The period stays visible after a failure, but the figures are cleared so that old totals
    // aren't read as this period's.
    if (m_loadFailure) {
        m_status->setStats({});
        return;
    }
    const bool scoped = scope().has_value();
    const QString& cur = m_currency;
    const double in = income();
    const double out = spent();
    const double owed = outstanding();
    QList<QueueStat> stats{{QStringLiteral("trending_up"), s.income(), utils::formatCurrencyAmount(in, cur), pd::kGreen}};
    // Purchases aren't split by doctor, so under a scope their total is zero and the net would
    // merely repeat the income; both are left out. Otherwise 900 in and 250 out show a net of 650.
    if (!scoped) {
        stats.append({QStringLiteral("trending_down"), s.expenses(), utils::formatCurrencyAmount(out, cur), pd::kRed});
        stats.append({QStringLiteral("account_balance_wallet"), s.netProfit(), utils::formatCurrencyAmount(in - out, cur),
                      AppColors::primary});
    }
    if (owed > 0)
        stats.append({QStringLiteral("pending"), s.outstanding(), utils::formatCurrencyAmount(owed, cur), pd::kOrange});
    m_status->setStats(stats);
}

// Opens a row by its tab: a sale prints its invoice, a purchase is edited and a payment prints its
// receipt. The id is stored first, because the lookups and editSelected work from m_selected; an
// id no longer found does nothing for a sale or payment.
void PurchasesScreen::activate(const QString& id)
{
    m_selected = id;
    if (m_tab == salesTab) {
        if (const std::optional<models::Sale> sale = selectedSale())
            printSaleInvoice(*sale);
    } else if (m_tab == purchasesTab) {
        editSelected();
    } else if (const std::optional<models::Payment> payment = selectedPayment()) {
        printReceipt(*payment);
    }
}

} // namespace screens
