#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "screens/money/purchases_screen.h"
#include "services/money/finance_service.h"
#include "services/money/sale_service.h"
#include "support/cloud_fixture.h"
#include "support/recording_print_host.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/text_direction.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_table_model.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"
#include "widgets/money/visit_picker_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using screens::PurchasesScreen;

#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

namespace {

models::SaleItem item(const QString& name, double quantity, double price)
{
    models::SaleItem i;
    i.name = name;
    i.quantity = quantity;
    i.unitPrice = price;
    return i;
}

} // namespace

// The money page on a test clinic with the real services: its search rule, scope and failures, and its
// writes, after each of which every collection on a sale has its payment and no payment lacks its sale.
class MoneyPageTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    cloud::Database m_db;
    models::AppUser m_admin;
    std::shared_ptr<testing_support::RecordingPrintHost> m_host;
    const QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(11, 0));

    const l10n::AppStrings& en() const { return m_locale.strings(); }

    std::unique_ptr<PurchasesScreen> page()
    {
        auto screen = std::make_unique<PurchasesScreen>(m_admin, m_locale, m_db,
                                                        services::ShareService(m_host, services::ShareDesktop{}));
        screen->resize(1280, 800);
        screen->show();
        WAIT_FOR_PAGE(*screen);
        return screen;
    }
    static void WAIT_FOR_PAGE(PurchasesScreen& screen) { QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 10000); }
    QString bar(QWidget* w) const
    {
        widgets::MessageBar* b = widgets::MessageBar::current(w);
        return b ? utils::withoutDirectionMarks(b->text()) : QString();
    }
    models::Sale sale(const QString& name, const QString& method, QList<models::SaleItem> items) const
    {
        models::Sale s;
        s.patientName = name;
        s.method = method;
        s.date = QStringLiteral("2026-03-10");
        s.items = std::move(items);
        return s;
    }

private slots:
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        cloud::CloudApp& app = moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_db = app.database();
        m_admin.id = app.directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Staff admin");
        m_admin.role = QStringLiteral("admin");
        m_host = std::make_shared<testing_support::RecordingPrintHost>();
    }
    void init()
    {
        utils::Clock::setForTesting([this] { return m_now; });
        m_host->jobNames.clear();
        m_host->documents.clear();
    }
    void cleanup()
    {
        m_db.setSimulatedFailure(std::nullopt);
        utils::Clock::setForTesting({});
    }

    void searchRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty matches all") << "  " << QStringList{"Sara"} << true;
        QTest::newRow("substring, any case") << "SAR" << QStringList{"Ali", "Sara"} << true;
        QTest::newRow("digits with a space find a phone") << "750 123" << QStringList{"Sara", "07501234567"} << true;
        QTest::newRow("letters only: substring alone") << "s a" << QStringList{"Sara"} << false;
        QTest::newRow("missing fields are skipped") << "12" << QStringList{"", "INV-12"} << true;
        QTest::newRow("nothing found") << "zz" << QStringList{"Sara", "0750"} << false;
    }
    void searchRule()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, fields);
        QFETCH(bool, matches);
        QCOMPARE(PurchasesScreen::_matches(query, fields), matches);
    }

    // A sale of two items and a visit line in three instalments, collected in part, edited, refused when it
    // would fall below what was collected, and deleted with its payments; the books agree after each step.
    void saleActions()
    {
        auto screen = page();
        models::SaleItem visit = item(QStringLiteral("Visit 09/03/2026"), 1, 250);
        visit.kind = models::SaleItemKinds::visit;
        visit.visitId = QStringLiteral("visit-1");
        visit.paid = true;
        models::Sale s = sale(QStringLiteral("Sara Ali"), models::SaleMethods::installments,
                              {visit, item("Brush", 2, 300), item("Gel", 1, 150)});
        s.patientId = QStringLiteral("p-sara");
        s.schedule = services::SaleService::buildSchedule(3, QDate(2026, 3, 10), 750);
        QVERIFY(testing_support::waitFor(screen->writeSale(s)));
        WAIT_FOR_PAGE(*screen);
        VERIFY_SALES(m_db);
        screen->setTab(PurchasesScreen::salesTab);
        QCOMPARE(screen->foundSales().size(), 1);
        const models::Sale stored = screen->foundSales().first();
        QCOMPARE(stored.remaining(), 750.0);
        QCOMPARE(screen->outstanding(), 750.0);

        // A collection of 400 with its own id; asked again with the same id, nothing more is taken.
        const QString id = services::SaleService(m_db).newCollectionId();
        QVERIFY(testing_support::waitFor(screen->collect(stored, 400, id)));
        QVERIFY(testing_support::waitFor(screen->collect(stored, 400, id)));
        WAIT_FOR_PAGE(*screen);
        VERIFY_SALES(m_db);
        QCOMPARE(screen->foundSales().first().paidToDate(), 400.0);
        QCOMPARE(screen->income(), 400.0);

        // Editing it below what was collected is refused with its own text.
        models::Sale smaller = screen->foundSales().first();
        smaller.items = {visit, item("Brush", 1, 300)};
        QVERIFY(!testing_support::waitFor(screen->writeSale(smaller)));
        QCOMPARE(bar(screen.get()), en().saleTotalBelowPaid());
        // The same visit on a second invoice of the patient is refused too.
        models::Sale again = sale(QStringLiteral("Sara Ali"), models::SaleMethods::cash, {visit, item("Floss", 1, 20)});
        again.patientId = QStringLiteral("p-sara");
        QVERIFY(!testing_support::waitFor(screen->writeSale(again)));
        QCOMPARE(bar(screen.get()), en().visitAlreadyInvoiced());
        VERIFY_SALES(m_db);

        // The invoice prints under its name; deleting names the income its collections take along.
        testing_support::waitFor(screen->printSaleInvoice(screen->foundSales().first()));
        QCOMPARE(m_host->jobNames.last(), en().saleInvoice() + " — Sara Ali");
        QVERIFY(m_host->documents.last().startsWith("%PDF"));
        QVERIFY(utils::withoutDirectionMarks(screen->saleDeleteText(screen->foundSales().first())).contains(en().deleteSaleTakesIncome() + " 400 IQD"));
        QVERIFY(testing_support::waitFor(screen->deleteSale(screen->foundSales().first())));
        WAIT_FOR_PAGE(*screen);
        VERIFY_SALES(m_db);
        QVERIFY(screen->foundSales().isEmpty());
        QCOMPARE(screen->income(), 0.0);
    }

    // A collection above what remains takes only the remainder, says so, and the books agree.
    void collectionAboveWhatRemains()
    {
        auto screen = page();
        QVERIFY(testing_support::waitFor(screen->writeSale(
            sale(QStringLiteral("Omar Aziz"), models::SaleMethods::loan, { item("Crown", 1, 500) }))));
        WAIT_FOR_PAGE(*screen);
        screen->setTab(PurchasesScreen::salesTab);
        const models::Sale stored = screen->foundSales().first();
        const QString id = services::SaleService(m_db).newCollectionId();
        QVERIFY(testing_support::waitFor(screen->collect(stored, 10000, id)));
        QCOMPARE(bar(screen.get()), en().paymentCutToRemainder(QStringLiteral("500 IQD")));
        WAIT_FOR_PAGE(*screen);
        VERIFY_SALES(m_db);
        QCOMPARE(screen->foundSales().first().paidToDate(), 500.0);
        QCOMPARE(screen->foundSales().first().remaining(), 0.0);
        QCOMPARE(screen->income(), 500.0);
        QVERIFY(testing_support::waitFor(screen->deleteSale(screen->foundSales().first())));
        WAIT_FOR_PAGE(*screen);
    }

    // A cash sale is collected in full when written: its payment is there at once.
    void cashSaleCarriesItsPayment()
    {
        auto screen = page();
        QVERIFY(testing_support::waitFor(
            screen->writeSale(sale(QStringLiteral("Walk-in"), models::SaleMethods::cash, {item("Gel", 2, 50)}))));
        WAIT_FOR_PAGE(*screen);
        VERIFY_SALES(m_db);
        QVERIFY(screen->income() >= 100.0);
        const QList<models::Payment> found = screen->foundPayments();
        QVERIFY(std::any_of(found.cbegin(), found.cend(), [](const models::Payment& p) {
            return p.type == models::PaymentTypes::sale && p.patientName == QLatin1String("Walk-in");
        }));
    }

    // A purchase is added, edited and deleted; the summary prints what the page lists.
    void purchaseActionsAndSummary()
    {
        auto screen = page();
        models::Expense e = models::Expense::fromItems(
            {std::nullopt, "someone-else", "IQD", "2026-03-10", {}, std::nullopt, {{"Gloves", 2, 5}}, std::nullopt,
             std::optional<QString>("Dental Co"), "Gloves"});
        QVERIFY(testing_support::waitFor(screen->writePurchase(e)));
        WAIT_FOR_PAGE(*screen);
        QCOMPARE(screen->foundPurchases().size(), 1);
        models::Expense stored = screen->foundPurchases().first();
        QCOMPARE(stored.createdBy, m_admin.id); // the signed-in user, whatever the form said
        stored.items = {{"Gloves", 3, 5}};
        stored.amount = 15;
        QVERIFY(testing_support::waitFor(screen->writePurchase(stored)));
        WAIT_FOR_PAGE(*screen);
        QCOMPARE(screen->spent(), 15.0);
        testing_support::waitFor(screen->printSummary());
        QCOMPARE(m_host->jobNames.last(), en().purchases() + " 2026-03-10");
        testing_support::waitFor(screen->printPurchaseInvoice(screen->foundPurchases().first()));
        QCOMPARE(m_host->jobNames.last(), en().purchaseInvoice() + " — Gloves");
        QVERIFY(testing_support::waitFor(screen->deletePurchase(screen->foundPurchases().first())));
        WAIT_FOR_PAGE(*screen);
        QVERIFY(screen->foundPurchases().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unavailable") << QStringLiteral("unavailable") << en().serverUnreachable();
        QTest::newRow("refused by the server") << QStringLiteral("permission-denied") << en().noPermission();
    }

    // A failed load is a failure with a retry and no figures, not an empty period, and it stays in view (through
    // searches and a retry that fails again) until a read succeeds; a failed delete shows the bar.
    void failures()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        auto screen = page();
        m_db.setSimulatedFailure(code);
        testing_support::waitFor(screen->load());
        QVERIFY(screen->loadFailed());
        QVERIFY(screen->failureLabel()->isVisible());
        QCOMPARE(screen->failureLabel()->text(), shown);
        QVERIFY(screen->statusBar()->shownStats().isEmpty());
        screen->setSearch(QStringLiteral("x"));
        QCOMPARE(screen->failureLabel()->text(), shown);
        models::Expense gone;
        gone.id = QStringLiteral("nothing-here");
        QVERIFY(!testing_support::waitFor(screen->deletePurchase(gone)));
        QCOMPARE(bar(screen.get()), shown);
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        WAIT_FOR(!screen->isLoading());
        QVERIFY(screen->failureLabel()->isVisible());
        QCOMPARE(screen->failureLabel()->text(), shown);
        QVERIFY(screen->retryButton()->isEnabled());
        m_db.setSimulatedFailure(std::nullopt);
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        WAIT_FOR(!screen->isLoading() && !screen->loadFailed());
        QVERIFY(!screen->failureLabel()->isVisible());
    }

    // A sale's visit list that could not be read is a failure with a retry, never "No completed visits".
    void visitPickerReadFailure()
    {
        widgets::VisitPickerDialog picker(en(), m_db, true);
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        testing_support::waitFor(picker.loadVisits(QStringLiteral("no-such-patient"), QStringLiteral("Sara")));
        QVERIFY(picker.showsFailure());
        QVERIFY(!picker.showsEmpty());
        m_db.setSimulatedFailure(std::nullopt);
        emit picker.findChild<widgets::LoadFailedView*>()->retryRequested();
        WAIT_FOR(picker.showsEmpty());
    }

    // An administrator who picks a doctor sees only that doctor's payments; the outstanding-only switch shows
    // the sales tab and a period choice turns it off.
    void scopeAndOutstandingOnly()
    {
        auto screen = page();
        models::AppUser a;
        a.id = QStringLiteral("dr-a");
        a.role = QStringLiteral("doctor");
        a.displayName = QStringLiteral("Dr A");
        models::AppUser b = a;
        b.id = QStringLiteral("dr-b");
        screen->setDoctorsForTesting({a, b});
        screen->setTab(PurchasesScreen::purchasesTab);
        screen->setDoctorChoice(QStringLiteral("dr-a"));
        QCOMPARE(screen->tab(), int(PurchasesScreen::paymentsTab));
        QVERIFY(screen->foundSales().isEmpty());
        QVERIFY(screen->foundPurchases().isEmpty());
        QCOMPARE(screen->statusBar()->shownStats().size(), 1); // income alone
        screen->setDoctorChoice(std::nullopt);
        screen->toggleOutstandingOnly();
        QCOMPARE(screen->tab(), int(PurchasesScreen::salesTab));
        QVERIFY(screen->outstandingOnly());
        screen->setPeriod(services::thisMonthRange());
        QVERIFY(!screen->outstandingOnly());
        WAIT_FOR_PAGE(*screen);
        // The overflow button names itself as the desk's does, not with a bare ellipsis.
        auto* more = screen->findChild<widgets::desk::QueueToolbarButton*>(QStringLiteral("queueToolbarMore"));
        QVERIFY(more);
        QCOMPARE(more->action().label, m_locale.strings().toolbarMore());
    }

    // A keystroke narrows the rows the table already holds: what shows is what the search finds, in the
    // page's order, and clearing it shows every row again.
    void searchNarrowsTheTableInPlace()
    {
        for (int i = 0; i < 4; ++i) {
            models::Payment p;
            p.patientId = QStringLiteral("p-search-%1").arg(i);
            p.patientName = (i % 2 ? QStringLiteral("Zanyar Omar %1") : QStringLiteral("Rawa Aziz %1")).arg(i);
            p.amount = 100 + i;
            p.type = models::PaymentTypes::visit;
            p.date = QStringLiteral("2026-03-0%1").arg(i + 2);
            testing_support::waitFor(m_db.collection("payments").doc().set(p.toMap()));
        }
        auto screen = page();
        screen->setPeriod(services::thisMonthRange());
        WAIT_FOR_PAGE(*screen);
        const widgets::desk::QueueTableModel* model = screen->table()->model();
        const auto shownIds = [model] {
            QStringList ids;
            for (int row = 0; row < model->rowCount(); ++row)
                ids << model->rowAt(row).id;
            return ids;
        };
        const auto foundIds = [&screen] {
            QStringList ids;
            for (const models::Payment& p : screen->foundPayments())
                ids << p.id;
            return ids;
        };
        const qsizetype all = model->rows().size();
        QVERIFY(all >= 4);
        QCOMPARE(shownIds(), foundIds());

        screen->setSearch(QStringLiteral(" zanyar "));
        QCOMPARE(screen->foundPayments().size(), 2);
        QCOMPARE(screen->foundPayments().first().patientName, QStringLiteral("Zanyar Omar 3"));
        QCOMPARE(shownIds(), foundIds());
        QCOMPARE(model->rows().size(), all);
        QCOMPARE(screen->income(), 204.0);

        screen->toggleOrder();
        QCOMPARE(screen->foundPayments().first().patientName, QStringLiteral("Zanyar Omar 1"));
        QCOMPARE(shownIds(), foundIds());
        screen->select(screen->foundPayments().first().id);
        QCOMPARE(screen->selectedPayment()->patientName, QStringLiteral("Zanyar Omar 1"));

        screen->setSearch(QStringLiteral("nobody at all"));
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(screen->table()->showsEmpty());
        screen->setSearch(QString());
        QCOMPARE(shownIds(), foundIds());
        QCOMPARE(shownIds().size(), all);
        screen->toggleOrder();
    }
};

ORVANE_TEST(MoneyPageTest)
#include "money_page_test.moc"
