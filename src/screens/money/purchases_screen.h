#pragma once

#include "models/app_user.h"
#include "models/expense.h"
#include "models/payment.h"
#include "models/sale.h"
#include "platform/cloud/database.h"
#include "services/reports/report_periods.h"
#include "services/share/share_service.h"
#include "utils/chronological_order.h"
#include "widgets/desk/desk_list_page.h"

#include <QCoroTask>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace services {
class ChangeFollower;
}

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace screens {

// The money page: for a chosen period the payments received, the sales with their collections and the
// purchases, with income, spending, net profit and what sales still owe. From its toolbar the user records
// and edits sales and purchases, collects on a sale, deletes, and prints a receipt, an invoice or the period's
// summary. Every amount is written by the money services; the page only shows and asks.
class PurchasesScreen : public widgets::desk::DeskListPage {
    Q_OBJECT
public:
    enum Tab { paymentsTab = 0, salesTab = 1, purchasesTab = 2 };

    PurchasesScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                    services::ShareService share = services::ShareService(), QWidget* parent = nullptr);
    ~PurchasesScreen() override;

    // The search rule: the trimmed, lower-cased query is found in a field, or its digits are found in the
    // field's digits (a phone typed with spaces).
    static bool _matches(const QString& query, const QStringList& fields);

    // quiet: read again after a change elsewhere, the figures shown staying until the new ones replace them.
    QCoro::Task<void> load(bool quiet = false);

    // What the page's controls do.
    void setPeriod(const services::DateRange& period);
    void setSearch(const QString& text);
    void setTab(int tab);
    void setDoctorChoice(const std::optional<QString>& doctorId);
    void toggleOrder();
    void toggleOutstandingOnly();
    void select(const std::optional<QString>& id);
    void setDoctorsForTesting(const QList<models::AppUser>& doctors);

    // The actions of the toolbar and of activated rows.
    QCoro::Task<void> newSale();
    QCoro::Task<void> newPurchase();
    QCoro::Task<void> editSelected();
    QCoro::Task<void> collectOnSelected();
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> printSelected();
    QCoro::Task<void> printSummary();
    // What follows each dialog's answer (also what the tests drive); true when the write went through.
    QCoro::Task<bool> writeSale(models::Sale sale);
    QCoro::Task<bool> writePurchase(models::Expense expense);
    QCoro::Task<bool> collect(models::Sale sale, double amount, QString collectionId);
    QCoro::Task<bool> deleteSale(models::Sale sale);
    QCoro::Task<bool> deletePurchase(models::Expense expense);
    QCoro::Task<void> printReceipt(models::Payment payment);
    QCoro::Task<void> printSaleInvoice(models::Sale sale);
    QCoro::Task<void> printPurchaseInvoice(models::Expense expense);

    // The page's state as it shows it.
    std::optional<QString> scope() const;
    // The found and ordered lists, derived once for each change of the page.
    const QList<models::Payment>& foundPayments() const { return m_foundPayments; }
    const QList<models::Sale>& foundSales() const { return m_foundSales; }
    const QList<models::Expense>& foundPurchases() const { return m_foundPurchases; }
    double income() const;
    double spent() const;
    double outstanding() const;
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return bool(m_loadFailure); }
    int tab() const { return m_tab; }
    bool outstandingOnly() const { return m_outstandingOnly; }
    services::DateRange period() const { return m_period; }
    QString currency() const { return m_currency; }
    std::optional<models::Sale> selectedSale() const;
    std::optional<models::Expense> selectedPurchase() const;
    std::optional<models::Payment> selectedPayment() const;
    // The confirmation text of deleting a sale: its name, and the income its collections take along.
    QString saleDeleteText(const models::Sale& sale) const;
    // The summary's document input for the page's found and ordered lists.
    static QStringList summaryPaymentRow(const l10n::AppStrings& s, const models::Payment& payment, bool showDoctors);

    widgets::desk::QueueToolbar* toolbar() const { return m_toolbar; }
    widgets::desk::QueueTabs* tabs() const { return m_tabs; }
    widgets::desk::QueueTable* table() const { return m_table; }
    widgets::desk::QueueCompactList* compactList() const { return m_compact; }
    widgets::desk::QueueStatusBar* statusBar() const { return m_status; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const l10n::AppStrings& strings() const;
    void refresh();
    void derive();
    void refreshToolbar();
    void refreshView();
    void refreshStatus();
    void activate(const QString& id);
    void failWrite(const QString& logLine, std::exception_ptr error);
    // Runs one write; a failure shows its message and logs the line, a success reloads the period.
    QCoro::Task<bool> runWrite(QString logLine, std::function<QCoro::Task<void>()> write, bool dropSelection);
    QString failureMessage(std::exception_ptr error) const;
    QCoro::Task<void> loadDoctors();
    void followPeriod();
    QCoro::Task<std::optional<services::DateRange>> askRange();
    // What the ordered lists and the table's rows are made for.
    QString orderedKey(int generation) const;
    QString rowsKey(const QString& orderedFor, const QString& currency) const;
    struct Prepared;

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    services::ShareService m_share;

    QList<models::AppUser> m_doctors;
    std::optional<QString> m_doctorChoice;
    services::DateRange m_period;
    QList<models::Payment> m_payments;
    QList<models::Expense> m_expenses;
    QList<models::Sale> m_sales;
    QString m_currency = QStringLiteral("IQD");
    bool m_loading = true;
    std::exception_ptr m_loadFailure; // the last read's failure, kept until a read succeeds
    bool m_outstandingOnly = false;
    utils::ChronologicalOrder m_order = utils::ChronologicalOrder::newestFirst;
    int m_loadNumber = 0;
    int m_tab = paymentsTab;
    std::optional<QString> m_selected;
    QString m_search;
    QList<models::Payment> m_foundPayments;
    QList<models::Sale> m_foundSales;
    QList<models::Expense> m_foundPurchases;
    // The period's lists in the page's scope and order before the search, ordered again only when the
    // loaded lists, the scope or the order change (m_orderedFor says for what). A keystroke only picks the
    // positions its search finds (m_foundPositions, by tab; nullopt: all) and the table shows those of the
    // rows it already holds (built for m_rowsFor).
    QList<models::Payment> m_orderedPayments;
    QList<models::Sale> m_orderedSales;
    QList<models::Expense> m_orderedPurchases;
    QString m_orderedFor;
    int m_loadedGeneration = 0;
    std::optional<QList<int>> m_foundPositions[3];
    QString m_rowsFor;
    std::shared_ptr<Prepared> m_prepared;
    services::ChangeFollower* m_follower = nullptr;
};

} // namespace screens
