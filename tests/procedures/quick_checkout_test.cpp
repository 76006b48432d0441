/*
 * Drives the quick procedure screen as a user would, then reads the database back to check what a
 * checkout stored. A test usually writes unpaid procedures for a new patient id, opens the screen,
 * selects the patient, fills the cart and settles. The success dialog opens while the checkout is
 * still being awaited, so its answer has to be registered beforehand through onNextDialog. The
 * tests share one app and its signed-in account, which cleanup puts back along with any simulated
 * failure.
 */
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/dental_procedure.h"
#include "models/patient.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "screens/procedures/checkout_success_dialog.h"
#include "screens/procedures/quick_procedure_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "models/booking.h"
#include "platform/cloud/document_snapshot.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/confirm_dialog.h"
#include "widgets/money/collect_total_dialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using models::DentalProcedure;
using models::Treatment;
using screens::AfterCheckout;
using screens::CheckoutSuccessDialog;
using screens::QuickProcedureScreen;
using services::TreatmentService;
using testing_support::onNextDialog;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The code doubles as the name, so a stored line can be recognised by either.
DentalProcedure procedure(const QString& code, double price)
{
    DentalProcedure p;
    p.code = code;
    p.name = code;
    p.defaultPrice = price;
    return p;
}

// Answers the success dialog with the given choice once it shows, remembering its figures.
void answerSuccess(AfterCheckout answer, QStringList* figures = nullptr)
{
    // Only registers the answer, so it must be called before the checkout that opens the dialog.
    // The pointer is kept until then, so the caller's list has to outlive that checkout.
    onNextDialog<CheckoutSuccessDialog>([answer, figures](CheckoutSuccessDialog* d) {
        // Read before the click, while the dialog is still open.
        if (figures)
            *figures = d->lineTexts();
        QPushButton* b = answer == AfterCheckout::close ? d->closeButton()
                         : answer == AfterCheckout::print ? d->printButton()
                                                          : d->nextPatientButton();
        b->click();
    });
}

} // namespace

// The quick procedure checkout on a test clinic: what it stores (procedures, at most one payment, the plan)
// with the books checked after each, its retry, and who is credited with the new procedures.
class QuickCheckoutTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Not owned. It is set in initTestCase, and db() must not be called before that.
    cloud::CloudApp* m_app = nullptr;
    models::AppUser m_admin;

    // Gives out a handle at each call. The tests set a simulated failure on such a temporary
    // handle and expect the screen to meet it, so they rely on handles of one app sharing that
    // state.
    cloud::Database db() const { return m_app->database(); }

    std::unique_ptr<QuickProcedureScreen> open(const models::AppUser& user)
    {
        auto screen = std::make_unique<QuickProcedureScreen>(user, m_locale, db());
        screen->resize(1280, 800);
        screen->show();
        // Both the page and the doctors must be there, since the doctors decide who is credited. A
        // timeout only warns: QVERIFY returns without a value and cannot be used in a function
        // that returns a pointer, so the test's own checks have to fail instead.
        if (!QTest::qWaitFor([&] { return !screen->isLoading() && screen->doctorsLoaded(); }, 10000))
            qWarning() << "the screen did not finish loading";
        return screen;
    }
    // Builds the patient in memory only; no patient document is written. The name takes the first
    // four characters of the id, so "plain-patient" becomes "Patient plai".
    static models::Patient patient(const QString& id)
    {
        models::Patient p;
        p.id = id;
        p.fullName = QStringLiteral("Patient ") + id.left(4);
        return p;
    }
    int paymentCount(const QString& patientId) const
    {
        // Asks the database rather than the screen, so a payment stored twice is counted twice.
        const cloud::Query q =
            db().collection("payments").where("patientId", cloud::Op::Eq, cloud::Value(patientId));
        return int(cloudtest::await(q.get()).docs().size());
    }
    QList<Treatment> stored(const QString& patientId) const
    {
        return cloudtest::await(TreatmentService(db()).getTreatments(patientId));
    }

private slots:
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        m_app = &moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_admin.id = m_app->directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Admin");
        m_admin.role = QStringLiteral("admin");
    }
    void cleanup()
    {
        // Runs after every test function and data row, also after a failed one, so a failure left
        // switched on cannot break the next test.
        db().setSimulatedFailure(std::nullopt);
        // Only the embedded backend needs this, because the tests that change the account are
        // skipped on the others.
        if (cloudtest::backendName() == QLatin1String("sqlite"))
            moneytest::signInAs(*m_app, QStringLiteral("admin"));
    }

    // A dental patient's alerts strip takes height from the workspace: choosing such a patient turns the screen
    // narrow and choosing one without alerts wide again, with no resize between.
    void theAlertsStripDecidesWideOrNarrow()
    {
        Vertical::setCurrent(AppVertical::dental);
        // A guard rather than a last line, because a failing QVERIFY returns early and would leave
        // the dental edition on for the tests that follow.
        const auto medical = qScopeGuard([] { Vertical::setCurrent(AppVertical::medical); });
        auto screen = open(m_admin);
        // A size at which the strip's height alone tips the decision: wide without it, narrow with
        // it.
        screen->resize(1000, 640);
        QTRY_VERIFY(screen->isWide());
        models::Patient allergic = patient(QStringLiteral("alerts-patient"));
        allergic.allergies = { QStringLiteral("Penicillin") };
        cloudtest::await(screen->selectPatient(allergic));
        // Checked at once, without retrying: the layout must already be decided when selectPatient
        // finishes.
        QVERIFY(!screen->isWide());
        cloudtest::await(screen->selectPatient(patient(QStringLiteral("plain-patient"))));
        QVERIFY(screen->isWide());
    }

    // Each way of settling: what is stored and what the dialog shows; the books hold after each.
    void checkout_data()
    {
        QTest::addColumn<QStringList>("old"); // unpaid procedures of earlier days
        QTest::addColumn<QList<double>>("cart"); // prices of the new lines
        QTest::addColumn<QString>("how"); // "full", "save", "part"
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("payments");
        QTest::addColumn<QStringList>("figures"); // due, paid, left
        // Old debts alone can be settled: 100 + 50 = 150 is due and paid with no new line.
        QTest::newRow("empty cart, two old, paid in full")
            << QStringList{"a 100 0 0 completed 0", "b 50 0 0 completed 1"} << QList<double>{} << "full" << 150.0
            << 1 << QStringList{"150 IQD", "150 IQD", "0 IQD"};
        // A line priced 0 still counts as something to save, but there is no money in it, so no
        // payment is stored.
        QTest::newRow("a line at 0, nothing unpaid, save only")
            << QStringList{} << QList<double>{0} << "save" << 0.0 << 0 << QStringList{"0 IQD", "0 IQD", "0 IQD"};
        // 100 old and 40 new make 140 due. Nothing is collected, so the whole 140 stays owing and
        // no payment is expected.
        QTest::newRow("save only leaves all owing")
            << QStringList{"a 100 0 0 completed 0"} << QList<double>{40} << "save" << 0.0 << 0
            << QStringList{"140 IQD", "0 IQD", "140 IQD"};
        // Due is 100 + 60 + 25 = 185; paying 120 leaves 65. The one payment covers several
        // procedures and must still be stored as a single record.
        QTest::newRow("part pays the oldest first")
            << QStringList{"a 100 0 0 completed 0"} << QList<double>{60, 25} << "part" << 120.0 << 1
            << QStringList{"185 IQD", "120 IQD", "65 IQD"};
    }
    void checkout()
    {
        QFETCH(QStringList, old);
        QFETCH(QList<double>, cart);
        QFETCH(QString, how);
        QFETCH(double, amount);
        const QString patientId = moneytest::newPatientId();
        for (const QString& spec : old)
            moneytest::putTreatment(db(), patientId, spec, false);
        auto screen = open(m_admin);
        cloudtest::await(screen->selectPatient(patient(patientId)));
        QCOMPARE(screen->oldLines().size(), old.size());
        for (int i = 0; i < cart.size(); ++i)
            screen->addProcedure(procedure(QStringLiteral("p%1").arg(i), cart.at(i)));
        // Saving without paying needs at least one new line; with an empty cart there would be
        // nothing to store.
        QCOMPARE(screen->saveOnlyButton()->isEnabled(), !cart.isEmpty());

        QStringList figures;
        answerSuccess(AfterCheckout::close, &figures);
        // The third way skips the collecting dialog and hands over the answer it would give: the
        // amount, no plan months, and 0 months left.
        if (how == QLatin1String("full"))
            cloudtest::await(screen->payFull());
        else if (how == QLatin1String("save"))
            cloudtest::await(screen->saveOnly());
        else
            cloudtest::await(screen->checkout(amount, widgets::CollectTotalResult{amount, std::nullopt, 0}));
        // The expected figures are read with FETCHED because the local name figures already holds
        // what the dialog showed.
        QCOMPARE(figures, FETCHED(QStringList, figures));
        QVERIFY(screen->cart().isEmpty());
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->patient().has_value()); // Close keeps the patient
        QCOMPARE(paymentCount(patientId), FETCHED(int, payments));
        const QList<Treatment> all = stored(patientId);
        // Old procedures must be updated in place: one written again as a new record would raise
        // this count above old plus cart.
        QCOMPARE(all.size(), old.size() + cart.size());
        // New lines are stored as completed too, even when nothing was paid for them.
        for (const Treatment& t : all)
            QCOMPARE(t.status, models::TreatmentStatus::completed);
        VERIFY_LEDGER(db(), patientId);
    }

    // The plan after a part payment: kept when the months chosen are those it has left, restarted on the rest
    // for other months, removed when no months are chosen and something remains.
    void partPaymentPlan_data()
    {
        QTest::addColumn<int>("choice"); // -1: the months the plan has left; 0: none
        QTest::addColumn<int>("months"); // the plan's months after, 0: no open plan
        QTest::addColumn<bool>("restarted");
        // The months field is expected to stay at 4, since a plan that is kept is not rewritten by
        // the payment.
        QTest::newRow("months left: untouched") << -1 << 4 << false;
        QTest::newRow("other months: restarted") << 2 << 2 << true;
        // No open plan is left in this row, so its restarted value is never compared.
        QTest::newRow("no months: removed") << 0 << 0 << true;
    }
    void partPaymentPlan()
    {
        QFETCH(int, choice);
        const QString patientId = moneytest::newPatientId();
        moneytest::putTreatment(db(), patientId, "a 400 0 0 completed 0", false);
        const TreatmentService service(db());
        // The balance given to the plan, 400, matches the single unpaid procedure stored above.
        cloudtest::await(service.setPlanMonths(patientId, "IQD", 4, m_admin.id, 400));
        // A copy from before the checkout, against which a restart is recognised. The plan was
        // just written, so the result can be dereferenced.
        const models::InstallmentPlan before = *cloudtest::await(service.getPlan(patientId));
        auto screen = open(m_admin);
        cloudtest::await(screen->selectPatient(patient(patientId)));
        QVERIFY(screen->plan().has_value());
        // Never shown. It is built from the same plan and total only to work out how many months
        // remain after paying 100, so that the first row can choose exactly that number.
        const widgets::CollectTotalDialog dialog(m_locale.strings(), true, "IQD", "x", screen->plan(), 400);
        const int left = dialog.monthsAfter(100);
        widgets::CollectTotalResult answer{100, std::nullopt, left};
        // With a choice of 0 planMonths stays empty, which means no months were chosen; -1 takes
        // the computed months and 2 is used as it is.
        if (choice != 0)
            answer.planMonths = choice < 0 ? left : choice;
        answerSuccess(AfterCheckout::close);
        cloudtest::await(screen->checkout(100, answer));
        const std::optional<models::InstallmentPlan> after = cloudtest::await(service.getPlan(patientId));
        // A plan may be gone in three ways, all counted as removed: no document, a closing time,
        // or zero months.
        const bool open = after && !after->closedAt && after->months > 0;
        QCOMPARE(open ? after->months : 0, FETCHED(int, months));
        // Either a new start time or a new anchor balance counts as a restart; an untouched plan
        // must keep both.
        if (open)
            QCOMPARE(after->startedAt != before.startedAt || after->anchorBalance != before.anchorBalance,
                     FETCHED(bool, restarted));
        QCOMPARE(paymentCount(patientId), 1);
        VERIFY_LEDGER(db(), patientId);
    }

    // A failed checkout keeps the cart and its ids; when the earlier attempt had in fact been stored, the
    // retry finds it and stores nothing twice.
    void aRetryStoresNothingTwice()
    {
        const QString patientId = moneytest::newPatientId();
        moneytest::putTreatment(db(), patientId, "a 100 0 0 completed 0", false);
        auto screen = open(m_admin);
        cloudtest::await(screen->selectPatient(patient(patientId)));
        screen->addProcedure(procedure("x", 50));
        // The line has its id as soon as it is in the cart, before anything is stored. A retry can
        // only recognise its earlier attempt because this id stays the same.
        const QString lineId = screen->cart().first().treatmentId;
        QVERIFY(!lineId.isEmpty());

        // No answer for the success dialog is registered here, as a failed checkout must not open
        // one.
        db().setSimulatedFailure(QStringLiteral("unavailable"));
        cloudtest::await(screen->payFull());
        db().setSimulatedFailure(std::nullopt);
        QCOMPARE(screen->cart().size(), 1);
        QCOMPARE(screen->cart().first().treatmentId, lineId);
        // The payment's id is also kept after the failure, so both attempts would write the same
        // payment.
        const std::optional<QString> paymentId = screen->pendingPaymentId();
        QVERIFY(paymentId.has_value());

        // The earlier attempt's commit went through after all (its answer was lost).
        Treatment line;
        line.patientId = patientId;
        line.procedureCode = "x";
        line.procedureName = "x";
        line.price = 50;
        line.plannedAt = QDateTime::currentDateTime();
        // The new line's id and the payment's id are the screen's own, so this call stores just
        // what the lost attempt would have stored.
        const services::QuickCheckoutIds ids{{lineId}, *paymentId};
        // The amount is the old 100 plus the new 50, the same total payFull tried to collect.
        cloudtest::await(TreatmentService(db()).recordQuickCheckout(m_admin.id, "Admin", "IQD", {line},
                                                                     screen->unpaid(), 150, patientId, "P", ids));
        answerSuccess(AfterCheckout::nextPatient);
        cloudtest::await(screen->payFull());
        QVERIFY(screen->cart().isEmpty());
        // Choosing the next patient clears the selection, whereas closing the dialog keeps it.
        QVERIFY(!screen->patient().has_value());
        QCOMPARE(paymentCount(patientId), 1);
        // The old procedure and the one new line; a retry that stored again would give three here
        // or two payments above.
        QCOMPARE(stored(patientId).size(), 2);
        VERIFY_LEDGER(db(), patientId);
    }

    // A balance that could not be read shows the failure with a retry; nothing can be checked out on it.
    void aFailedBalanceAllowsNoCheckout()
    {
        const QString patientId = moneytest::newPatientId();
        moneytest::putTreatment(db(), patientId, "a 100 0 0 completed 0", false);
        auto screen = open(m_admin);
        // Switched on only after the screen has loaded, so that the balance is what fails and not
        // the catalogue or the doctors.
        db().setSimulatedFailure(QStringLiteral("unavailable"));
        cloudtest::await(screen->selectPatient(patient(patientId)));
        db().setSimulatedFailure(std::nullopt);
        QVERIFY(screen->balanceFailed());
        // Without a line the save button would be disabled anyway, and the check below would prove
        // nothing about the failed balance.
        screen->addProcedure(procedure("x", 10));
        QVERIFY(!screen->payFullButton()->isEnabled());
        QVERIFY(!screen->saveOnlyButton()->isEnabled());
        QPushButton* retry = nullptr;
        // More than one button may carry this object name; the visible one belongs to the failure
        // being shown.
        for (QPushButton* b : screen->findChildren<QPushButton*>("retryButton"))
            if (b->isVisible())
                retry = b;
        QVERIFY(retry);
        retry->click();
        // The click only starts the new read. Both conditions are needed, because the failure
        // could be cleared while the balance is still loading.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->balanceFailed() && !screen->isBalanceLoading(), 10000);
        // Only the stored debt of 100 counts here; the new line of 10 is still in the cart.
        QCOMPARE(screen->oldTotal(), 100.0);
        QVERIFY(screen->payFullButton()->isEnabled());
    }

    // The next visit is booked, moved and cancelled inside the success dialog, which shows each change.
    void nextVisitBookEditCancel()
    {
        const QString patientId = moneytest::newPatientId();
        auto screen = open(m_admin);
        cloudtest::await(screen->selectPatient(patient(patientId)));
        screen->addProcedure(procedure("x", 10));
        QString bookingId;
        QList<QDate> shown;
        // Runs later, inside the saveOnly call below, while the success dialog is open. The
        // captured locals are still alive then because that call is awaited in this function. Each
        // inner dialog's answer is registered before the click that opens it.
        onNextDialog<CheckoutSuccessDialog>([&](CheckoutSuccessDialog* d) {
            onNextDialog<widgets::FollowUpOptionDialog>([](widgets::FollowUpOptionDialog* o) {
                o->optionButtons().at(0)->click(); // in 3 days
            });
            d->nextScheduleButton()->click();
            QVERIFY(QTest::qWaitFor([d] { return d->bookedDate() && !d->isWorking(); }, 10000));
            shown << *d->bookedDate();
            onNextDialog<widgets::FollowUpOptionDialog>([](widgets::FollowUpOptionDialog* o) {
                o->optionButtons().at(1)->click(); // in 7 days
            });
            d->editButton()->click();
            QVERIFY(QTest::qWaitFor([d] { return !d->isWorking() && d->bookedDate() != std::nullopt; }, 10000));
            // The wait above can pass at once, as the first booking's date is still set; only a
            // changed date shows that the move has been done.
            QVERIFY(QTest::qWaitFor([d, &shown] { return d->bookedDate() != shown.first(); }, 10000));
            shown << *d->bookedDate();
            const cloud::Query q = db().collection("bookings").where("patientId", cloud::Op::Eq, cloud::Value(patientId));
            // The id is taken before the cancellation, so the same document can be read again
            // afterwards. If there were no booking, the id would be empty and the check after the
            // checkout would fail.
            bookingId = cloudtest::await(q.get()).docs().value(0).id();
            onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* c) { c->confirmButton()->click(); });
            d->cancelButton()->click();
            QVERIFY(QTest::qWaitFor([d] { return !d->bookedDate() && !d->isWorking(); }, 10000));
            // saveOnly does not finish until the dialog is closed.
            d->closeButton()->click();
        });
        cloudtest::await(screen->saveOnly());
        // A failed QVERIFY inside the lambda leaves only the lambda, so this confirms that both
        // dates were really recorded.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0), QDate::currentDate().addDays(3));
        QCOMPARE(shown.at(1), QDate::currentDate().addDays(7));
        QVERIFY(!bookingId.isEmpty());
        // Cancelling keeps the document and changes its status, so the booking can still be read,
        // with the moved date on it.
        const cloud::DocumentSnapshot doc = cloudtest::await(db().doc("bookings/" + bookingId).get());
        const models::Booking b = models::Booking::fromFirestore(doc.id(), doc.data());
        QCOMPARE(b.title, m_locale.strings().nextSchedule() + QStringLiteral(" — ") + patient(patientId).fullName);
        QCOMPARE(b.date, shown.at(1).toString("yyyy-MM-dd"));
        QVERIFY(b.isFollowUp);
        QVERIFY(b.timeSlot.isEmpty());
        QCOMPARE(b.doctorId, m_admin.id);
        QVERIFY(b.status != models::BookingStatus::scheduled);
    }

    // A receptionist's new procedures go to the clinic's only doctor, to nobody without doctors, and to the
    // doctor chosen at each checkout among several; dismissing that choice saves nothing.
    void receptionistsDoctor_data()
    {
        QTest::addColumn<int>("doctors");
        QTest::addColumn<int>("pick"); // -1: dismiss
        QTest::addColumn<QString>("credited");
        // An empty text means that the procedure is stored without a doctor, while "-" in the last
        // row means that nothing is stored. The pick is unused with fewer than two doctors, since
        // no choice is offered.
        QTest::newRow("no doctor") << 0 << -1 << "";
        QTest::newRow("one doctor") << 1 << -1 << "d0";
        QTest::newRow("three, the second chosen") << 3 << 1 << "d1";
        QTest::newRow("three, dismissed") << 3 << -1 << "-";
    }
    void receptionistsDoctor()
    {
        if (cloudtest::backendName() != QLatin1String("sqlite"))
            QSKIP("the server has only its test administrator");
        QFETCH(int, doctors);
        QFETCH(int, pick);
        QFETCH(QString, credited);
        models::AppUser reception;
        reception.id = moneytest::signInAs(*m_app, QStringLiteral("receptionist"));
        reception.displayName = QStringLiteral("Desk");
        reception.role = QStringLiteral("receptionist");
        const QString patientId = moneytest::newPatientId();
        auto screen = open(reception);
        QList<models::AppUser> list;
        for (int i = 0; i < doctors; ++i) {
            models::AppUser d;
            d.id = QStringLiteral("d%1").arg(i);
            d.displayName = QStringLiteral("Doctor %1").arg(i);
            d.role = QStringLiteral("doctor");
            list << d;
        }
        // Must come after open, which waits for the real list to load; that load could otherwise
        // replace this one.
        screen->setDoctorsForTesting(list);
        // A receptionist has no doctor of her own, even when the clinic has just one; the credit
        // is settled at checkout.
        QVERIFY(!screen->doctorId().has_value());
        cloudtest::await(screen->selectPatient(patient(patientId)));
        screen->addProcedure(procedure("x", 10));
        if (doctors > 1) {
            onNextDialog<QDialog>([pick](QDialog* d) {
                // Any QDialog would match the type, the success dialog included, so the name
                // confirms that the choice of doctor came up.
                QCOMPARE(d->objectName(), QStringLiteral("workingDoctorDialog"));
                auto* options = d->findChild<QListWidget*>(QStringLiteral("singleChoiceList"));
                QVERIFY(options);
                QCOMPARE(options->count(), 3);
                if (pick < 0) {
                    d->reject();
                } else {
                    // Rows follow the order of the list, so pick 1 selects the second doctor, d1.
                    options->setCurrentRow(pick);
                    QTest::keyClick(options, Qt::Key_Return);
                }
            });
        }
        // After a dismissal no success dialog opens, so an answer registered here would be left
        // waiting.
        if (credited != QLatin1String("-"))
            answerSuccess(AfterCheckout::close);
        cloudtest::await(screen->saveOnly());
        const QList<Treatment> all = stored(patientId);
        if (credited == QLatin1String("-")) {
            QVERIFY(all.isEmpty());
            // The line stays in the cart, so the checkout can be tried again.
            QCOMPARE(screen->cart().size(), 1);
            return;
        }
        QCOMPARE(all.size(), 1);
        // A missing doctor reads as an empty text, which is what the row without doctors expects.
        QCOMPARE(all.first().doctorId.value_or(QString()), credited);
    }

    // A doctor of a clinic with several doctors sees only his own procedures and his part payment leaves
    // the plan alone; once the list shows one doctor, he sees them all.
    void aScopedDoctorLeavesThePlan()
    {
        if (cloudtest::backendName() != QLatin1String("sqlite"))
            QSKIP("the server has only its test administrator");
        models::AppUser doctor;
        // This first sign-in is only to learn the doctor's id. The admin then stores the procedure
        // and the plan, and the doctor is signed in again before the screen opens.
        doctor.id = moneytest::signInAs(*m_app, QStringLiteral("doctor"));
        doctor.displayName = QStringLiteral("Dr");
        doctor.role = QStringLiteral("doctor");
        const QString patientId = moneytest::newPatientId();
        moneytest::signInAs(*m_app, QStringLiteral("admin"));
        Treatment other = moneytest::putTreatment(db(), patientId, "a 100 0 0 completed 0", false);
        cloudtest::await(TreatmentService(db()).setPlanMonths(patientId, "IQD", 3, m_admin.id, 100));
        moneytest::signInAs(*m_app, QStringLiteral("doctor"));
        auto screen = open(doctor);
        models::AppUser second;
        second.id = QStringLiteral("someone");
        second.role = QStringLiteral("doctor");
        // Two doctors are needed for the restriction; with one in the list he would see every
        // procedure.
        screen->setDoctorsForTesting({doctor, second});
        cloudtest::await(screen->selectPatient(patient(patientId)));
        QCOMPARE(screen->doctorId(), std::optional<QString>(doctor.id));
        QVERIFY(screen->unpaid().isEmpty()); // the other doctor's procedure
        QVERIFY(!screen->plan().has_value());
        screen->addProcedure(procedure("x", 80));
        answerSuccess(AfterCheckout::close);
        // Pays 30 of the new 80 and asks for a plan of 2 months. The stored plan must still have 3
        // months afterwards, so the request is ignored for a doctor who cannot see the whole
        // balance.
        cloudtest::await(screen->checkout(30, widgets::CollectTotalResult{30, 2, 0}));
        const std::optional<models::InstallmentPlan> plan =
            cloudtest::await(TreatmentService(db()).getPlan(patientId));
        QVERIFY(plan && plan->months == 3);
        VERIFY_LEDGER(db(), patientId);
        Q_UNUSED(other);
    }
};

ORVANE_TEST(QuickCheckoutTest)
#include "quick_checkout_test.moc"
