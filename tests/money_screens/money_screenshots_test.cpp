/*
 * Fills a test clinic with one patient's treatments, fee, installment sale and an expense, then
 * draws the money widgets and writes them to PNG files. The seeding runs once in initTestCase, and
 * shots runs once per language against the same database, patient and staff user. The sheets and
 * the page read the stored data and are loaded before they are saved, while the two dialogs and
 * the collections table are filled with literal rows. The checks cover exposure, loading and
 * writing; how a picture looks is left to whoever views it.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "screens/money/purchases_screen.h"
#include "services/money/finance_service.h"
#include "services/money/sale_service.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/money/collections_table.h"
#include "widgets/money/expense_dialog.h"
#include "widgets/money/item_rows_editor.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/patient_statement_sheet.h"
#include "widgets/money/sale_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

// Screenshots of the money screens in English and Arabic for review (build/screenshots/money_screens):
// both sheets, both forms at 640 and 460, the collections table, and the money page at 1280, 900 and 560.
class MoneyScreenshotsTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // Shared by both language rows. shots collects nothing, so the second row sees the same
    // balances as the first.
    QString m_patient;
    models::AppUser m_admin;
    QDir m_folder;

    // Once the widget is laid out and nothing is left to run.
    void save(QWidget& widget, const QString& name)
    {
        testing_support::settle(&widget);
        // QVERIFY returns only from save, so a failed write marks the row as failed while shots
        // carries on with the next picture.
        QVERIFY(widget.grab().save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

private slots:
    void initTestCase()
    {
        // Pins the clock to the day carried by the fee, sale and expense below, so nothing drawn
        // from it shifts with the day the test runs.
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(11, 0)); });
        ClinicFeatures::proceduresEnabled = true;
        cloud::CloudApp& app = moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_db = app.database();
        // Takes the uid of the signed-in account, so the fee and the expense below name a creator
        // who exists in this clinic.
        m_admin.id = app.directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Staff admin");
        m_admin.role = QStringLiteral("admin");
        m_patient = moneytest::newPatientId();
        cloudtest::await(m_db.doc(QStringLiteral("patients/") + m_patient)
                             .set({{QStringLiteral("fullName"), QStringLiteral("Sara Ali")},
                                   {QStringLiteral("phone"), QStringLiteral("7501234567")}}));
        // Spec words are split by spaces: name, price, discount, paid, status, day. The underscore
        // keeps a two-word name in one field. Here 150000 with 50000 paid leaves 100000 owing; the
        // crown below leaves 200000 - 20000 = 180000.
        moneytest::putTreatment(m_db, m_patient, QStringLiteral("Root_canal 150000 0 50000"));
        moneytest::putTreatment(m_db, m_patient, QStringLiteral("Crown 200000 20000 0 completed 1"));
        moneytest::putTreatment(m_db, m_patient, QStringLiteral("Implant 400000 0 0 planned 2"));
        // Runs after all three treatments are stored, so the refreshed account takes in each of
        // them.
        testing_support::waitFor(services::TreatmentService(m_db).refreshAccount(m_patient));
        models::Payment fee;
        fee.patientId = m_patient;
        fee.patientName = QStringLiteral("Sara Ali");
        fee.amount = 25000;
        fee.date = QStringLiteral("2026-03-10");
        fee.createdBy = m_admin.id;
        testing_support::waitFor(services::FinanceService(m_db).setPayment(QStringLiteral("fee-1"), fee));
        models::Sale sale;
        sale.patientId = m_patient;
        sale.patientName = QStringLiteral("Sara Ali");
        sale.phone = QStringLiteral("7501234567");
        sale.method = models::SaleMethods::installments;
        sale.date = QStringLiteral("2026-03-10");
        models::SaleItem brush;
        brush.name = QStringLiteral("Brush");
        brush.quantity = 2;
        brush.unitPrice = 15000;
        sale.items = {brush};
        // The 30000 spread over three installments is the item line's total, 2 x 15000. Change one
        // and the other must follow.
        sale.schedule = services::SaleService::buildSchedule(3, QDate(2026, 3, 10), 30000);
        testing_support::waitFor(services::SaleService(m_db).createSale(sale));
        models::Expense e = models::Expense::fromItems({std::nullopt, m_admin.id, "IQD", "2026-03-10", {},
                                                        std::optional<QString>("A-17"), {{"Gloves", 10, 3500}},
                                                        std::nullopt, std::optional<QString>("Dental Co"), "Gloves"});
        testing_support::waitFor(services::FinanceService(m_db).addExpense(e));
        m_folder = QDir(QDir::current().filePath(QStringLiteral("screenshots/money_screens")));
        // Saving an image does not create missing folders, so the path has to exist before the
        // first save.
        QDir().mkpath(m_folder.path());
    }
    void cleanupTestCase()
    {
        // The clock override and the feature flag are static and outlive this object, so both are
        // put back for whatever runs next in the process.
        utils::Clock::setForTesting({});
        ClinicFeatures::proceduresEnabled = false;
    }

    void shots_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void shots()
    {
        QFETCH(QString, code);
        l10n::LocaleProvider locale;
        locale.setLocale(code);
        // Taken after setLocale so the texts are in the row's language. The provider is declared
        // before the widgets and therefore outlives them.
        const l10n::AppStrings& s = locale.strings();
        theme::AppTheme::apply(theme::AppTheme::themeFor(code));
        QWidget window;
        // The sheets are children of this window and inherit its direction, which gives the
        // right-to-left layout for Arabic.
        window.setLayoutDirection(s.direction());
        window.resize(1000, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        widgets::PatientSheetInput in;
        in.mayEditAmounts = true;
        in.userId = m_admin.id;
        in.userName = m_admin.displayName;
        in.patientId = m_patient;
        in.patientName = QStringLiteral("Sara Ali");
        in.patientPhone = QStringLiteral("7501234567");
        {
            // Each sheet lives in its own block, so it is destroyed and gone from the window
            // before the next one is shown.
            widgets::PatientCollectSheet sheet(&window, s, m_db, in);
            sheet.show();
            testing_support::waitFor(sheet.load());
            save(sheet, QStringLiteral("collect_sheet_") + code);
        }
        {
            widgets::PatientStatementSheet sheet(&window, s, m_db, in, true);
            sheet.show();
            testing_support::waitFor(sheet.load());
            save(sheet, QStringLiteral("statement_sheet_") + code);
        }
        // Both dialogs are built anew for each width, so no picture carries layout or input over
        // from the previous size.
        for (int width : {640, 460}) {
            widgets::SaleDialog sale(s, "IQD", m_admin.id, std::nullopt, m_db);
            sale.nameField()->setText(QStringLiteral("Sara Ali"));
            sale.items()->setRows({{"Brush", "2", "15000"}, {"Gel", "1", "7500"}});
            sale.setMethod(models::SaleMethods::installments);
            sale.resize(width, 720);
            sale.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sale));
            save(sale, QStringLiteral("sale_dialog_%1_%2").arg(width).arg(code));
            widgets::ExpenseDialog expense(s, "IQD", m_admin.id, std::nullopt);
            expense.supplierField()->setText(QStringLiteral("Dental Co"));
            expense.items()->setRows({{"Gloves", "10", "3500"}});
            expense.resize(width, 640);
            expense.show();
            QVERIFY(QTest::qWaitForWindowExposed(&expense));
            save(expense, QStringLiteral("expense_dialog_%1_%2").arg(width).arg(code));
        }
        {
            models::PatientCollections a;
            a.name = QStringLiteral("Sara Ali");
            a.visits = 25000;
            a.byProcedure = {{"Root canal", 50000}, {"Crown", 180000}};
            // Kept equal to the parts by hand: 25000 for visits + 50000 + 180000 for procedures =
            // 255000.
            a.total = 255000;
            a.freeVisits = 1;
            models::PatientCollections b;
            b.name = QStringLiteral("Pari Aziz");
            b.invoices = 30000;
            b.total = 30000;
            const QList<models::PatientCollections> groups{a, b};
            widgets::CollectionsTable table(groups, s, [](double v) { return utils::formatCurrencyAmount(v, "IQD"); },
                                            models::sumCollections({}));
            // The table has no parent to inherit a direction from, so it is set here.
            table.setLayoutDirection(s.direction());
            table.resize(widgets::CollectionsTable::idealWidth(groups, s), 260);
            table.show();
            QVERIFY(QTest::qWaitForWindowExposed(&table));
            save(table, QStringLiteral("collections_table_") + code);
        }
        for (int width : {1280, 900, 560}) {
            screens::PurchasesScreen page(m_admin, locale, m_db);
            page.resize(width, 700);
            page.show();
            // Polls while the event loop runs, for at most ten seconds, so the page is not
            // pictured while still loading.
            QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), 10000);
            page.setTab(screens::PurchasesScreen::salesTab);
            save(page, QStringLiteral("money_page_%1_%2").arg(width).arg(code));
        }
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class.
ORVANE_TEST(MoneyScreenshotsTest)
#include "money_screenshots_test.moc"
