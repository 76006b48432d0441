/*
 * Drives the collect sheet and the statement sheet against a test clinic and compares what they
 * show with what is stored. Each test makes its own patient, so rows do not see each other's
 * money, while the databases are opened once and shared. The collect tests load a sheet, may let a
 * second desk collect behind its back, record a payment, then check the ledger, paid amounts,
 * plan, receipt and reloaded figures. The statement tests store payments and sales, refresh the
 * account, and compare the sheet with its own print input. A simulated failure on the first
 * database covers loads that fail.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "models/doctor_scope.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/money/finance_service.h"
#include "services/pdf/pdf_service.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/recording_print_host.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/message_bar.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/patient_statement_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using models::Treatment;
using services::TreatmentService;
using widgets::CollectTotalResult;
using widgets::PatientCollectSheet;
using widgets::PatientStatementSheet;

// Keeps the event loop running while it polls, for at most ten seconds. On a timeout it fails the
// test and returns, so it fits only in functions returning void.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

namespace {

// Declines every receipt offer, so the collections below run to their end without a person.
class DeclineOffers : public QObject {
public:
    // Counts Show events of confirm dialogs, so a test can tell that exactly one offer appeared.
    int offers = 0;
    // A filter on the application object sees events for its widgets, so the dialog is caught
    // without the test holding a pointer to it.
    DeclineOffers() { qApp->installEventFilter(this); }
    ~DeclineOffers() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* question = qobject_cast<widgets::ConfirmDialog*>(watched)) {
                ++offers;
                // Rejecting is put off until control is back in the event loop, because the dialog
                // is still being shown at this point. With the dialog as context object, the call
                // is dropped if the dialog is destroyed first.
                QTimer::singleShot(0, question, &QDialog::reject);
            }
        }
        // False lets the event go on to its receiver; true would swallow it and the dialog would
        // not be shown normally.
        return false;
    }
};

} // namespace

// The patient's collect sheet and statement on a test clinic with the real money services: every collection
// leaves the books whole, the plan follows the Part's rule, and the statement shows the printout's figures.
class MoneySheetsTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // The second desk opens its app with this project id, which is what makes both desks work on
    // the same data.
    QString m_project;
    cloud::Database m_db;
    // A separate app signed in as a receptionist. Simulated failures are set on m_db, and this one
    // is used for what happens behind the sheet's back.
    cloud::Database m_second;
    std::unique_ptr<QWidget> m_window;

    const l10n::AppStrings& en() const { return m_locale.strings(); }

    // Without a doctorId the sheet covers the whole patient; with one it is narrowed to that
    // doctor's procedures.
    widgets::PatientSheetInput input(const QString& patientId, std::optional<QString> doctorId = std::nullopt) const
    {
        widgets::PatientSheetInput in;
        in.mayEditAmounts = true;
        in.userId = QStringLiteral("desk-user");
        in.userName = QStringLiteral("Desk");
        in.patientId = patientId;
        in.patientName = QStringLiteral("Sara Ali");
        in.patientAge = 30;
        in.doctorId = std::move(doctorId);
        return in;
    }
    // Stores a treatment from its spec and, when a doctor is named, adds him with a second write.
    // The returned copy gets the same two fields, because the tests later filter it by doctorId.
    Treatment put(const QString& patientId, const QString& spec, const QString& doctor = QString())
    {
        Treatment t = moneytest::putTreatment(m_db, patientId, spec);
        if (!doctor.isEmpty()) {
            cloudtest::await(m_db.doc(QStringLiteral("patients/%1/treatments/%2").arg(patientId, t.id))
                                 .update({{QStringLiteral("doctorId"), doctor}, {QStringLiteral("doctorName"), doctor}}));
            t.doctorId = doctor;
            t.doctorName = doctor;
        }
        return t;
    }
    // Reads the plan from the database rather than from the sheet, so the check does not rest on
    // what the sheet believes it saved.
    std::optional<models::InstallmentPlan> plan(const QString& patientId) const
    {
        return testing_support::waitFor(TreatmentService(m_db).getPlan(patientId));
    }

private slots:
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        cloud::CloudApp& first = moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_project = first.options().projectId;
        m_db = first.database();
        // Must follow the first app, since it needs that app's project id.
        m_second = moneytest::clinicApp(QStringLiteral("second desk"), m_project, QStringLiteral("receptionist")).database();
    }
    // Qt Test calls this before each data row, so every row starts with a new parent window.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        m_window->show();
    }
    void cleanup()
    {
        // Runs after a failed test too. Without it, a test that stopped between setting and
        // clearing the failure would break the rows after it.
        m_db.setSimulatedFailure(std::nullopt);
        m_window.reset();
        // statementFigures turns this static flag on; the other tests expect it off.
        ClinicFeatures::proceduresEnabled = false;
    }

    // Each row: procedures "name price [discount [paid]]" (a "@doctor" suffix names the doctor), a plan of
    // that many months opened first (0: none), the sheet's doctor scope, what another desk collects on the
    // first procedure after the sheet loaded, then the action: "one <amount>" on the first billable
    // procedure, or "all <amount> [months <m> left <l>]". Expected: each procedure's paid amount after, the
    // plan after ("none", "kept <months>", "new <months> <balance>"), the ids on the receipt offered, and
    // what the offer says was recorded (-1: it names nothing).
    void collectSheet_data()
    {
        QTest::addColumn<QStringList>("procedures");
        QTest::addColumn<int>("planMonths");
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<double>("meanwhile");
        QTest::addColumn<QString>("action");
        // Matched to the procedures by position, so both lists need the same order and length.
        QTest::addColumn<QList<double>>("paidAfter");
        QTest::addColumn<QString>("planAfter");
        QTest::addColumn<int>("receiptLines");
        QTest::addColumn<double>("recorded");
        using L = QList<double>;
        // The inlay is a day younger: money goes to the crown first.
        const QStringList two{"crown 1000", "inlay 200 0 0 completed 1"};
        // The 400 goes to the crown, the only procedure still billable: the scaling is fully paid
        // and the bridge is only planned.
        QTest::newRow("one procedure") << QStringList{"crown 1000", "scaling 300 0 300", "bridge 900 0 0 planned"} << 0
                                       << "" << 0.0 << "one 400" << L{400, 300, 0} << "none" << 1 << -1.0;
        // Only 100 of the 1000 is still owed, so a typed 500 brings the paid amount to 1000 and
        // the offer names 100 as recorded.
        QTest::newRow("one procedure, more than it owes") << QStringList{"crown 1000 0 900"} << 0 << "" << 0.0
                                                          << "one 500" << L{1000} << "none" << 1 << 100.0;
        QTest::newRow("all without monthly deletes the plan") << two << 3 << "" << 0.0 << "all 500" << L{500, 0}
                                                              << "none" << 2 << -1.0;
        // The chosen months equal the months left, so the existing plan of 3 stays instead of
        // being replaced by one of 2.
        QTest::newRow("all monthly, months as the plan has left") << two << 3 << "" << 0.0 << "all 500 months 2 left 2"
                                                                  << L{500, 0} << "kept 3" << 2 << -1.0;
        // 6 differs from the 2 left, so a new plan starts on what remains: 1200 - 500 = 700.
        QTest::newRow("all monthly, other months") << two << 3 << "" << 0.0 << "all 500 months 6 left 2" << L{500, 0}
                                                   << "new 6 700" << 2 << -1.0;
        QTest::newRow("all monthly without a plan") << two << 0 << "" << 0.0 << "all 200 months 4 left 0" << L{200, 0}
                                                    << "new 4 1000" << 2 << -1.0;
        QTest::newRow("the whole total keeps the plan") << two << 3 << "" << 0.0 << "all 1200" << L{1000, 200}
                                                        << "kept 3" << 2 << -1.0;
        // The inlay belongs to another doctor, so the 300 goes to the crown alone, the receipt has
        // one line and the patient's plan is untouched.
        QTest::newRow("doctor scope leaves the plan alone")
            << QStringList{"crown 1000 @dr-a", "inlay 200 @dr-b"} << 3 << "dr-a" << 0.0 << "all 300" << L{300, 0}
            << "kept 3" << 1 << -1.0;
        // The other desk's 500 and this 300 make 800 on the crown. The new plan is anchored at
        // 1200 - 800 = 400, not at the 900 the sheet's stale figures would give.
        QTest::newRow("another desk took part meanwhile: the rest is re-read")
            << two << 0 << "" << 500.0 << "all 300 months 3 left 0" << L{800, 0} << "new 3 400" << 2 << -1.0;
        // The crown is already settled when the sheet records, so of the 1200 typed only the
        // inlay's 200 is taken and named in the offer.
        QTest::newRow("another desk took all of one: less recorded than typed")
            << two << 0 << "" << 1000.0 << "all 1200" << L{1000, 200} << "none" << 2 << 200.0;
    }
    void collectSheet()
    {
        QFETCH(QStringList, procedures);
        QFETCH(int, planMonths);
        QFETCH(QString, doctor);
        QFETCH(double, meanwhile);
        QFETCH(QString, action);
        QFETCH(QList<double>, paidAfter);
        QFETCH(QString, planAfter);
        QFETCH(int, receiptLines);
        QFETCH(double, recorded);
        const QString patient = moneytest::newPatientId();
        QList<Treatment> stored;
        for (const QString& spec : procedures) {
            // "crown 1000 @dr-a" gives the spec "crown 1000" and the doctor "dr-a". Without a
            // suffix value(1) is an empty string and put skips the doctor.
            const QStringList parts = spec.split(QStringLiteral(" @"));
            stored.append(put(patient, parts.first(), parts.value(1)));
        }
        // The opening balance of the plan counts completed work only; for crown 1000 and inlay 200
        // it is 1200.
        double owed = 0;
        for (const Treatment& t : stored)
            if (t.status == models::TreatmentStatus::completed)
                owed += t.outstanding();
        if (planMonths > 0)
            testing_support::waitFor(TreatmentService(m_db).setPlanMonths(patient, "IQD", planMonths, "desk-user", owed));

        PatientCollectSheet sheet(m_window.get(), en(), m_db,
                                  input(patient, doctor.isEmpty() ? std::nullopt : std::optional(doctor)));
        testing_support::waitFor(sheet.load());
        QCOMPARE(sheet.state(), PatientCollectSheet::State::ready);
        QVERIFY(sheet.collectButton()->isEnabled());
        if (!doctor.isEmpty())
            QVERIFY(!sheet.plan()); // a doctor's own view shows no plan
        // This has to come after load, so that the sheet holds figures that are already out of
        // date when it records.
        if (meanwhile > 0) {
            // The other desk reads the treatment itself, so its collection starts from the stored
            // state.
            const Treatment first = moneytest::readTreatment(m_second, patient, stored.first().id);
            testing_support::waitFor(TreatmentService(m_second).collect(first, "other", "Other", "IQD", "Sara Ali", meanwhile));
            // Checking the books here as well tells a fault in the other desk's collection apart
            // from one in the sheet's.
            VERIFY_LEDGER(m_db, patient);
        }

        // Must exist before anything is recorded, because the receipt question opens during the
        // calls below and would wait for an answer.
        DeclineOffers offers;
        // "all 500 months 6 left 2" splits so that word 1 is the amount, word 3 the chosen months
        // and word 5 the months left.
        const QStringList words = action.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("one")) {
            testing_support::waitFor(sheet.recordOne(sheet.figures().billable.first(), words.at(1).toDouble()));
        } else {
            // With no months in the action the plan fields keep their defaults, which is the case
            // of collecting without monthly payments.
            CollectTotalResult answer;
            answer.amount = words.at(1).toDouble();
            if (words.size() > 2) {
                answer.planMonths = words.at(3).toInt();
                answer.monthsLeftAfter = words.at(5).toInt();
            }
            testing_support::waitFor(sheet.recordAll(answer));
        }
        VERIFY_LEDGER(m_db, patient);
        // Read back from the database, so the sheet's own copies cannot hide a payment that was
        // not stored.
        for (int i = 0; i < stored.size(); ++i)
            QCOMPARE(moneytest::readTreatment(m_db, patient, stored.at(i).id).paidAmount, paidAfter.at(i));

        const std::optional<models::InstallmentPlan> after = plan(patient);
        const QStringList expected = planAfter.split(QLatin1Char(' '));
        // Either no plan at all or a plan with zero months counts as none.
        if (expected.first() == QLatin1String("none")) {
            QVERIFY(!after || after->months == 0);
        } else {
            QVERIFY(after);
            QCOMPARE(after->months, expected.at(1).toInt());
            // Only a new plan has its balance checked; for a kept one the month count is enough to
            // show it was not replaced.
            if (expected.first() == QLatin1String("new"))
                QCOMPARE(after->anchorBalance, expected.at(2).toDouble());
        }

        QCOMPARE(offers.offers, 1);
        // Checked before the receipt is dereferenced below. The receipt stays readable although
        // the offer was declined.
        QVERIFY(sheet.offeredReceipt());
        QCOMPARE(sheet.offeredReceipt()->procedures.size(), receiptLines);
        // The receipt shows the procedures as the payment left them.
        for (const Treatment& t : sheet.offeredReceipt()->procedures)
            QCOMPARE(t.paidAmount, moneytest::readTreatment(m_db, patient, t.id).paidAmount);
        // -1 stands for an offer that names no recorded amount, matching the table.
        QCOMPARE(sheet.offeredReceipt()->recorded.value_or(-1.0), recorded);
        // Reloaded without the spinner, with the figures after the payment.
        double left = 0;
        // Works out the balance from net prices and expected payments, for completed procedures
        // within the doctor's scope. In the dr-a row that is 1000 - 300 = 700, leaving out the
        // other doctor's 200.
        for (int i = 0; i < stored.size(); ++i)
            if (stored.at(i).status == models::TreatmentStatus::completed
                && (doctor.isEmpty() || stored.at(i).doctorId == doctor))
                left += std::max(0.0, stored.at(i).netPrice() - paidAfter.at(i));
        QCOMPARE(sheet.figures().toCollect, left);
    }

    // A first load that fails is a failure with a retry, not "nothing to collect"; nothing can be collected
    // or printed until a load succeeds.
    void failedLoadOffersRetry()
    {
        const QString patient = moneytest::newPatientId();
        put(patient, QStringLiteral("crown 1000"));
        PatientCollectSheet sheet(m_window.get(), en(), m_db, input(patient));
        // Shown before loading because isVisible below is true only for a button whose parents are
        // visible as well.
        sheet.show();
        // Set after the procedure is stored, so that the failure hits the sheet's load and not the
        // preparation.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        testing_support::waitFor(sheet.load());
        QCOMPARE(sheet.state(), PatientCollectSheet::State::failed);
        QCOMPARE(sheet.messageLabel()->text(), en().serverUnreachable());
        QVERIFY(sheet.retryButton()->isVisible());
        QVERIFY(!sheet.collectButton()->isEnabled());
        QVERIFY(!sheet.printInvoiceButton()->isEnabled());
        // Cleared before the click, since the retry loads from the same database.
        m_db.setSimulatedFailure(std::nullopt);
        QTest::mouseClick(sheet.retryButton(), Qt::LeftButton);
        // The click returns without handing back anything to wait on, so the state is polled.
        WAIT_FOR(sheet.state() == PatientCollectSheet::State::ready);
        QVERIFY(sheet.collectButton()->isEnabled());
        QCOMPARE(utils::withoutDirectionMarks(sheet.toCollectLine()->text()), QStringLiteral("To collect 1,000 IQD"));
    }

    void nothingToCollect()
    {
        const QString patient = moneytest::newPatientId();
        put(patient, QStringLiteral("crown 1000 0 1000"));
        // Work in progress is not charged yet: the figures below show the crown's 1000 and nothing
        // of the 900.
        put(patient, QStringLiteral("bridge 900 0 0 in_progress"));
        PatientCollectSheet sheet(m_window.get(), en(), m_db, input(patient));
        testing_support::waitFor(sheet.load());
        // An account with nothing owed ends as empty, a state of its own apart from failed, and
        // collecting is disabled in both.
        QCOMPARE(sheet.state(), PatientCollectSheet::State::empty);
        QVERIFY(!sheet.collectButton()->isEnabled());
        QCOMPARE(sheet.figures().charged, 1000.0);
        QCOMPARE(sheet.figures().paid, 1000.0);
    }

    // The invoice prints what is still owed under the title "Invoice"; a refusing printer shows the red bar.
    void printsTheInvoice()
    {
        const QString patient = moneytest::newPatientId();
        put(patient, QStringLiteral("crown 1000 0 400"));
        // Held by the test and the share service together, so the recorded jobs can be read after
        // printing.
        auto host = std::make_shared<testing_support::RecordingPrintHost>();
        PatientCollectSheet sheet(m_window.get(), en(), m_db, input(patient),
                                  services::ShareService(host, services::ShareDesktop{}));
        sheet.show();
        testing_support::waitFor(sheet.load());
        testing_support::waitFor(sheet.printInvoice());
        QCOMPARE(host->jobNames, QStringList{en().invoice()});
        QCOMPARE(host->documents.size(), 1);
        // A PDF file begins with this marker, so the check shows that a real document reached the
        // printer.
        QVERIFY(host->documents.first().startsWith("%PDF"));
    }

    // The statement's figures are the printout's: a table of accounts, each compared with PdfStatementFigures
    // over what the sheet loaded and with the figures the Part names.
    void statementFigures_data()
    {
        QTest::addColumn<QStringList>("procedures");
        QTest::addColumn<QStringList>("payments"); // "type amount [doctor]"
        QTest::addColumn<bool>("withSale");
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<QList<double>>("figures"); // total, paid, owed
        using L = QList<double>;
        QTest::newRow("planned 400 counts as owed") << QStringList{"bridge 400 0 0 planned"} << QStringList{} << false
                                                    << "" << L{400, 0, 400};
        QTest::newRow("cancelled adds nothing") << QStringList{"bridge 400 0 0 cancelled", "crown 100"} << QStringList{}
                                                << false << "" << L{100, 0, 100};
        QTest::newRow("free revisit and a fee of 250") << QStringList{} << QStringList{"revisit_free 0", "visit 250"}
                                                       << false << "" << L{250, 250, 0};
        // The fee of 250 is stored as a payment and also appears as a paid line on the invoice.
        // Counting it once gives 850 billed and 350 paid, leaving 500.
        QTest::newRow("a visit line is counted once") << QStringList{} << QStringList{"visit 250"} << true << ""
                                                      << L{250 + 600, 250 + 100, 500};
        // 600 over both, oldest first: the inlay takes 500, the crown 100; dr-a sees his crown and his 100.
        QTest::newRow("a doctor's share only")
            << QStringList{"crown 1000 0 0 completed 1 @dr-a", "inlay 500 0 0 completed 0 @dr-b"}
            << QStringList{"split 600"} << true << "dr-a" << L{1000, 100, 900};
    }
    void statementFigures()
    {
        QFETCH(QStringList, procedures);
        QFETCH(QStringList, payments);
        QFETCH(bool, withSale);
        QFETCH(QString, doctor);
        QFETCH(QList<double>, figures);
        // cleanup turns it off again after each row.
        ClinicFeatures::proceduresEnabled = true;
        const QString patient = moneytest::newPatientId();
        QList<Treatment> stored;
        for (const QString& spec : procedures) {
            const QStringList parts = spec.split(QStringLiteral(" @"));
            stored.append(put(patient, parts.first(), parts.value(1)));
        }
        const services::FinanceService finance(m_db);
        for (const QString& spec : payments) {
            const QStringList parts = spec.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("split")) {
                // One payment over two doctors' procedures.
                QList<models::Treatment> owing = stored;
                testing_support::waitFor(TreatmentService(m_db).collectSession(
                    "desk-user", "Desk", "IQD", std::nullopt, std::nullopt, 600, patient, "Sara Ali", owing));
                // collectSession has already stored this payment, so the plain payment below must
                // not be written as well.
                continue;
            }
            models::Payment p;
            p.patientId = patient;
            p.patientName = QStringLiteral("Sara Ali");
            p.type = parts.first();
            p.amount = parts.at(1).toDouble();
            p.date = QStringLiteral("2026-01-02");
            p.createdBy = QStringLiteral("gone-user");
            // doc() with no name makes a fresh id without writing anything; setPayment then stores
            // the payment under it.
            testing_support::waitFor(finance.setPayment(m_db.collection("payments").doc().id(), p));
        }
        if (withSale) {
            // An invoice of 600 of its own and the visit of 250 as an already-paid line; 100 collected.
            models::Sale sale;
            sale.patientId = patient;
            sale.patientName = QStringLiteral("Sara Ali");
            sale.method = models::SaleMethods::loan;
            sale.date = QStringLiteral("2026-01-02");
            models::SaleItem item;
            item.name = QStringLiteral("Brush");
            item.quantity = 2;
            item.unitPrice = 300;
            models::SaleItem visit;
            visit.name = QStringLiteral("Visit 02/01/2026");
            visit.quantity = 1;
            visit.unitPrice = 250;
            visit.kind = models::SaleItemKinds::visit;
            visit.paid = true;
            sale.items = {visit, item};
            models::SalePayment collected;
            collected.id = QStringLiteral("c1");
            collected.amount = 100;
            sale.payments = {collected};
            // Written straight to the collection, not through SaleService, which is why the
            // account is refreshed below before the ledger is checked.
            cloudtest::await(m_db.collection("sales").doc().set(sale.toMap()));
        }
        testing_support::waitFor(TreatmentService(m_db).refreshAccount(patient));
        VERIFY_LEDGER(m_db, patient);

        PatientStatementSheet sheet(m_window.get(), en(), m_db,
                                    input(patient, doctor.isEmpty() ? std::nullopt : std::optional(doctor)), true);
        // Printing stays disabled until a load has succeeded.
        QVERIFY(!sheet.printButton()->isEnabled());
        testing_support::waitFor(sheet.load());
        QCOMPARE(sheet.state(), PatientStatementSheet::State::ready);
        QVERIFY(sheet.printButton()->isEnabled());
        const services::PdfStatementInput printed = sheet.printInput(pdf::PdfPageFormat::a4());
        // Recomputed from the lists handed to the printer. Comparing with these shows that screen
        // and paper agree, and comparing with the row's numbers shows that they are not both wrong
        // in the same way.
        const services::PdfStatementFigures paper =
            services::PdfStatementFigures::from(printed.payments, printed.sales, printed.treatments);
        QCOMPARE(sheet.figures().totalBilled, paper.totalBilled);
        QCOMPARE(sheet.figures().totalPaid, paper.totalPaid);
        QCOMPARE(sheet.figures().toCollect, paper.toCollect);
        QCOMPARE(sheet.figures().totalBilled, figures.at(0));
        QCOMPARE(sheet.figures().totalPaid, figures.at(1));
        QCOMPARE(sheet.figures().toCollect, figures.at(2));
        QString shownTotal = sheet.summaryTexts().at(0).second;
        shownTotal.remove(QChar(0x2066)).remove(QChar(0x2069)); // the direction isolates around amounts
        // Marks are stripped from both sides, so only the visible digits and currency are
        // compared.
        QCOMPARE(utils::withoutDirectionMarks(shownTotal), utils::withoutDirectionMarks(utils::formatCurrencyAmount(figures.at(0), "IQD")));
        if (!doctor.isEmpty()) {
            // The dr-a row does store a sale, so an empty list here shows that it was left out of
            // a doctor's view.
            QVERIFY(printed.sales.isEmpty() && !printed.plan);
            QCOMPARE(printed.payments.size(), 1);
            QCOMPARE(printed.payments.first().amount, 100.0); // the doctor's share of the payment
        }
    }

    // Collectors by name; a blank creator shows "—", one no longer on the staff the uid. A failed load shows
    // the failure and no print.
    void statementCollectorsAndFailure()
    {
        const QString patient = moneytest::newPatientId();
        const services::FinanceService finance(m_db);
        const QString me = cloud::CloudApp::find()->directory().currentUser()->uid;
        // One payment each for a known creator, a blank one and an id with no staff record,
        // covering the three ways a collector is shown.
        for (const QString& by : {me, QString(), QStringLiteral("gone-user")}) {
            models::Payment p;
            p.patientId = patient;
            p.type = models::PaymentTypes::visit;
            p.amount = 100;
            p.date = QStringLiteral("2026-01-02");
            p.createdBy = by;
            testing_support::waitFor(finance.setPayment(m_db.collection("payments").doc().id(), p));
        }
        PatientStatementSheet sheet(m_window.get(), en(), m_db, input(patient), false);
        testing_support::waitFor(sheet.load());
        QStringList collectors;
        for (const models::Payment& p : sheet.printInput(pdf::PdfPageFormat::a4()).payments)
            collectors.append(sheet.collectorOf(p));
        // The three payments share a date, so their order is not relied on; both lists are sorted
        // before comparing.
        collectors.sort();
        // The signed-in staff member's shown name: the display name, else the e-mail (the server's tester).
        const cloud::ValueMap record = cloudtest::await(m_db.doc(QStringLiteral("users/") + me).get()).data();
        QString myName = record.value(QStringLiteral("displayName")).toString().trimmed();
        if (myName.isEmpty())
            myName = record.value(QStringLiteral("email")).toString();
        QStringList expected{myName, "gone-user", "—"};
        expected.sort();
        QCOMPARE(collectors, expected);
        // The check above covers collectorOf; this one covers the rows the sheet displays.
        QVERIFY(sheet.rowTexts().join('\n').contains("Collected by: " + myName));

        // The same sheet has loaded once already, so this also shows that a failed reload disables
        // printing again.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        testing_support::waitFor(sheet.load());
        QCOMPARE(sheet.state(), PatientStatementSheet::State::failed);
        QVERIFY(!sheet.printButton()->isEnabled());
    }
};

ORVANE_TEST(MoneySheetsTest)
#include "money_sheets_test.moc"
