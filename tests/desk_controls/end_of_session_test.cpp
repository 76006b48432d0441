/*
 * Tests the end of a patient's visit: the question about unfinished procedures, the summary of
 * what is owed, and whether the visit may close. Some tests drive EndSessionDialog or
 * unfinishedForSession directly; the others call run(), which takes the whole flow through a
 * fixture database, and then check its answer, the stored treatments or the message bar. Dialogs
 * open while run() is waiting, so their handlers must be queued before it is called. The database
 * is shared by the tests, which keep apart by using a new patient each, while init and cleanup
 * renew the screen, the clock and the clinic flags.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "screens/queue/end_of_session_dialog.h"
#include "screens/queue/end_of_session_flow.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "widgets/message_bar.h"
#include "widgets/treatments/finish_procedures_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using models::Treatment;
using models::TreatmentStatus;
using screens::EndSessionDialog;
using screens::SessionOutcome;
using widgets::FinishProceduresDialog;

// Lets the data rows of sessionSummaryOutcomes carry an optional outcome in a QVariant. The macro
// belongs at global scope, so it stands outside the namespace below and ahead of the first use.
Q_DECLARE_METATYPE(std::optional<SessionOutcome>)

namespace {

// Records every dialog that opens and closes it, for paths that must open none.
class EndSessionDialogSpy : public QObject {
public:
    // Object names in the order the dialogs opened, so a failing comparison tells which one
    // appeared.
    QStringList opened;
    // A filter on the application sees the events of its widgets, so the spy needs no pointer to a
    // dialog. It watches for as long as it lives and must be created before run().
    EndSessionDialogSpy() { qApp->installEventFilter(this); }
    ~EndSessionDialogSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                opened << dialog->objectName();
                // The Show event arrives while the dialog is still opening, so the rejection waits
                // for the event loop. With the dialog as context, the call is dropped if the
                // dialog is destroyed first.
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        }
        // Returning false passes the event on, so the dialog opens as usual before it is rejected.
        return false;
    }
};

} // namespace

class EndOfSessionTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Opened once in initTestCase and not emptied between tests, which is why tests that store
    // treatments ask for a new patient id.
    cloud::Database m_db;
    // Held by pointer so that a test can destroy the window in the middle of the flow, as
    // aDeskClosedUnderTheQuestionEndsQuietly does.
    std::unique_ptr<QWidget> m_screen;
    // Today is 2026-01-05; the fixture's day offset 4 is today, 3 yesterday.
    const QDateTime m_now = QDateTime(QDate(2026, 1, 5), QTime(15, 0));

    const l10n::AppStrings& en() const { return m_locale.strings(); }

    // Fixed desk user, doctor and patient name for the flow. The doctor id dr-1 matters: a
    // procedure finished through the flow is expected to carry it afterwards.
    screens::EndOfSessionInput input(const QString& patientId, bool mayCollect = true) const
    {
        return {mayCollect, "desk-user", "Desk", "dr-1", "Dr One", patientId, "Sara Ali"};
    }
    // Starts the flow on the test screen and waits for its result. True means the visit may close,
    // false that it stays open.
    bool run(const screens::EndOfSessionInput& in)
    {
        return testing_support::waitFor(screens::runEndOfSession(m_screen.get(), en(), m_db, in));
    }
    // Fetches the stored copy by id, because the local treatment still holds the values from
    // before the flow.
    Treatment reread(const QString& patientId, const Treatment& t)
    {
        return moneytest::readTreatment(m_db, patientId, t.id);
    }
    // An absent bar reads as an empty string, so one comparison can cover both the silent and the
    // refused outcome.
    QString barText() const
    {
        widgets::MessageBar* bar = widgets::MessageBar::current(m_screen.get());
        return bar ? bar->text() : QString();
    }
    // Queues an action for the next summary dialog. It runs later, inside run(), so whatever it
    // captures by reference has to live until run() returns.
    static void answerSummary(std::function<void(EndSessionDialog*)> action)
    {
        testing_support::onNextDialog<EndSessionDialog>(std::move(action), 3000);
    }

private slots:
    void initTestCase()
    {
        // The expected row text "Tooth 36" is English, so the language has to be fixed here.
        m_locale.setLocale(QStringLiteral("en"));
        m_db = moneytest::clinicApp(cloud::CloudApp::defaultName()).database();
    }
    void init()
    {
        utils::Clock::setForTesting([this] { return m_now; });
        // Switched on for each test, since cleanup switches it off; the test of a clinic without
        // procedures turns it off again itself.
        ClinicFeatures::proceduresEnabled = true;
        m_screen = std::make_unique<QWidget>();
        m_screen->resize(800, 600);
        m_screen->show();
    }
    // QtTest also runs this after a test that failed halfway, so flags a test has set do not reach
    // the next one. The screen may already be gone; resetting an empty pointer does nothing.
    void cleanup()
    {
        m_screen.reset();
        utils::Clock::setForTesting({});
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::requirePaymentBeforeClose = false;
        ClinicFeatures::receptionCollectsOnly = false;
    }

    // The three values of an outcome are the amount, whether to collect now and whether to write
    // off the rest. Untouched rows expect no write-off although their box column is true, because
    // the box is used only when an amount is typed.
    void sessionSummaryOutcomes_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the amount is not edited
        QTest::addColumn<bool>("writeOffBox");
        QTest::addColumn<QString>("button");
        QTest::addColumn<std::optional<SessionOutcome>>("outcome");
        using O = std::optional<SessionOutcome>;
        QTest::newRow("untouched, collect") << "" << true << "collect" << O(SessionOutcome{150000, true, false});
        QTest::newRow("untouched, save only") << "" << true << "save" << O(SessionOutcome{150000, false, false});
        QTest::newRow("reduced, collect, box checked") << "100000" << true << "collect"
                                                       << O(SessionOutcome{100000, true, true});
        QTest::newRow("reduced, save only, box checked") << "100000" << true << "save"
                                                         << O(SessionOutcome{100000, false, true});
        QTest::newRow("reduced, collect, box cleared") << "100000" << false << "collect"
                                                       << O(SessionOutcome{100000, true, false});
        // Cancelling yields an empty optional, which differs from an outcome that collects
        // nothing.
        QTest::newRow("cancel") << "" << true << "cancel" << O();
    }
    void sessionSummaryOutcomes()
    {
        QFETCH(QString, typed);
        QFETCH(bool, writeOffBox);
        QFETCH(QString, button);
        QFETCH(std::optional<SessionOutcome>, outcome);
        Treatment a;
        a.procedureName = "Root canal";
        a.price = 100000;
        a.status = TreatmentStatus::completed;
        a.toothNumbers = {36};
        Treatment b = a;
        b.procedureName = "Crown";
        b.price = 80000;
        b.paidAmount = 30000;
        b.toothNumbers = {};
        // A copy of the 100000 procedure with a cancelled status. It must add neither to the
        // amount due nor to the listed rows.
        Treatment cancelled = a;
        cancelled.status = TreatmentStatus::cancelled;
        EndSessionDialog dialog(en(), "IQD", {a, b, cancelled});
        // The dialog has to be shown, because isVisible() on a child is false while its window is
        // hidden, and the visibility checks below would mean nothing.
        dialog.show();
        // 100000 for the first plus 80000 less 30000 already paid for the second gives 150000; the
        // cancelled one counts for nothing.
        QCOMPARE(dialog.due(), 150000.0);
        QCOMPARE(dialog.rowTexts(), (QStringList{"Root canal  ·  Tooth 36", "Crown"}));
        QVERIFY(!dialog.amountEdit()->isVisible());
        // The editor opens with the full 150000, and the write-off box stays hidden while nothing
        // is reduced. Typing 100000 leaves a rest of 50000, so the box appears, already ticked;
        // the row then keeps or clears the tick.
        if (!typed.isEmpty()) {
            dialog.editAmountButton()->click();
            QVERIFY(dialog.amountEdit()->isVisible());
            QCOMPARE(dialog.amountEdit()->text(), QStringLiteral("150000"));
            QVERIFY(!dialog.writeOffBox()->isVisible());
            dialog.amountEdit()->setText(typed);
            QVERIFY(dialog.writeOffBox()->isVisible() && dialog.writeOffBox()->isChecked());
            dialog.writeOffBox()->setChecked(writeOffBox);
        }
        // Any name other than collect or save falls through to the cancel button.
        QPushButton* press = button == "collect" ? dialog.saveAndCollectButton()
            : button == "save"                   ? dialog.saveOnlyButton()
                                                 : dialog.cancelButton();
        press->click();
        QCOMPARE(dialog.outcome(), outcome);
    }

    // With no procedures there is no amount to edit. With 5000 due, an empty text, a text that is
    // no number and zero must each disable collecting.
    void sessionSummaryWithoutAnAmountCannotCollect()
    {
        EndSessionDialog empty(en(), "IQD", {});
        QVERIFY(!empty.editAmountButton()->isEnabled());
        Treatment a;
        a.procedureName = "Scaling";
        a.price = 5000;
        a.status = TreatmentStatus::completed;
        EndSessionDialog dialog(en(), "IQD", {a});
        dialog.editAmountButton()->click();
        for (const QString& text : {QString(), QStringLiteral("abc"), QStringLiteral("0")}) {
            dialog.amountEdit()->setText(text);
            QVERIFY2(!dialog.saveAndCollectButton()->isEnabled(), qPrintable(text));
        }
    }

    // Age matters for planned procedures but not for those in progress: the planned one from
    // yesterday is left out, while the one in progress since day 0 is still offered. Completed
    // ones are not offered, and the result keeps the order of the input.
    void unfinishedAreInProgressOrPlannedToday()
    {
        const QString patient = moneytest::newPatientId();
        // The fixture text begins with the procedure code and price and ends with the status and
        // day offset, so this one is planned for yesterday.
        const Treatment yesterdayPlanned = moneytest::putTreatment(m_db, patient, "old 100 0 0 planned 3");
        const Treatment todayPlanned = moneytest::putTreatment(m_db, patient, "new 100 0 0 planned 4");
        const Treatment oldInProgress = moneytest::putTreatment(m_db, patient, "long 100 0 0 in_progress 0");
        const Treatment done = moneytest::putTreatment(m_db, patient, "done 100 0 0 completed 4");
        QStringList offered;
        for (const Treatment& t : screens::unfinishedForSession({yesterdayPlanned, todayPlanned, oldInProgress, done}))
            offered << t.procedureCode;
        QCOMPARE(offered, (QStringList{"new", "long"}));
    }

    void clinicWithoutProceduresClosesAtOnce()
    {
        ClinicFeatures::proceduresEnabled = false;
        const QString patient = moneytest::newPatientId();
        // With procedures enabled, one planned for today would bring up the finish question, so an
        // empty spy list shows that the flag skips it.
        moneytest::putTreatment(m_db, patient, "open 100 0 0 planned 4");
        EndSessionDialogSpy spy;
        QVERIFY(run(input(patient)));
        QCOMPARE(spy.opened, QStringList());
    }

    // The full path: the finish question, then the summary, then payment. The filling becomes
    // completed in the first step and is therefore owed in the second, beside the older crown. The
    // procedure planned for yesterday is neither asked about nor changed.
    void allDoneCompletesThenCollectsTheSession()
    {
        const QString patient = moneytest::newPatientId();
        const Treatment open = moneytest::putTreatment(m_db, patient, "filling 60000 0 0 planned 4");
        const Treatment owing = moneytest::putTreatment(m_db, patient, "crown 100000 0 10000 completed 0");
        const Treatment stale = moneytest::putTreatment(m_db, patient, "stale 500 0 0 planned 3");
        QStringList summary;
        testing_support::onNextDialog<FinishProceduresDialog>([](FinishProceduresDialog* d) {
            QCOMPARE(d->shownLines(), QStringList{"filling"});
            d->allDoneButton()->click();
        });
        answerSummary([&](EndSessionDialog* d) {
            // The rows are copied before the click, because the click ends the dialog.
            summary = d->rowTexts();
            d->saveAndCollectButton()->click();
        });
        QVERIFY(run(input(patient)));
        QCOMPARE(summary, (QStringList{"filling", "crown"}));
        const Treatment finished = reread(patient, open);
        QCOMPARE(finished.status, TreatmentStatus::completed);
        QCOMPARE(finished.doctorId, std::optional<QString>("dr-1"));
        QCOMPARE(finished.paidAmount, 60000.0);
        // 10000 was already paid, so collecting the remaining 90000 brings the crown to its full
        // price.
        QCOMPARE(reread(patient, owing).paidAmount, 100000.0);
        QCOMPARE(reread(patient, stale).status, TreatmentStatus::planned);
        VERIFY_LEDGER(m_db, patient);
    }

    // "Not yet" leaves the filling in progress but does not end the flow: the summary still opens
    // for the completed crown, and without the filling, which is not finished and so not owed.
    void notYetStillOffersWhatIsOwed()
    {
        const QString patient = moneytest::newPatientId();
        const Treatment open = moneytest::putTreatment(m_db, patient, "filling 60000 0 0 in_progress 1");
        const Treatment owing = moneytest::putTreatment(m_db, patient, "crown 100000 0 0 completed 0");
        QStringList summary;
        testing_support::onNextDialog<FinishProceduresDialog>([](FinishProceduresDialog* d) { d->notYetButton()->click(); });
        answerSummary([&](EndSessionDialog* d) {
            summary = d->rowTexts();
            d->cancelButton()->click();
        });
        QVERIFY(!run(input(patient))); // cancelling the summary keeps the visit open
        QCOMPARE(summary, QStringList{"crown"});
        QCOMPARE(reread(patient, open).status, TreatmentStatus::inProgress);
        QCOMPARE(reread(patient, owing).paidAmount, 0.0);
    }

    // Rejecting the question is not the same as "not yet". The flow stops there with false, shows
    // no summary and leaves the procedure planned.
    void dismissingTheFinishQuestionKeepsTheVisitOpen()
    {
        const QString patient = moneytest::newPatientId();
        const Treatment open = moneytest::putTreatment(m_db, patient, "filling 60000 0 0 planned 4");
        testing_support::onNextDialog<FinishProceduresDialog>([](FinishProceduresDialog* d) { d->reject(); });
        QVERIFY(!run(input(patient)));
        QCOMPARE(reread(patient, open).status, TreatmentStatus::planned);
    }

    // Due 150,000 on two procedures; the clinic may require payment before closing.
    void summaryChoicesAgainstTheUnpaidGuard_data()
    {
        // The answer column is what run() returns; paid and discount are sums over both procedures
        // after the flow.
        QTest::addColumn<bool>("requirePayment");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("writeOff");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("discount");

        QTest::newRow("collect all") << true << "" << false << "collect" << true << 150000.0 << 0.0;
        QTest::newRow("save only, payment not required") << false << "" << false << "save" << true << 0.0 << 0.0;
        QTest::newRow("save only, payment required") << true << "" << false << "save" << false << 0.0 << 0.0;
        // 100000 collected and 50000 written off cover the whole 150000, so the visit closes
        // although payment is required.
        QTest::newRow("collect part, write off the rest") << true << "100000" << true << "collect" << true
                                                          << 100000.0 << 50000.0;
        // Nothing is collected here, so the write-off takes the whole 150000 and not just the
        // 50000 by which the amount was reduced.
        QTest::newRow("save only, write off everything") << true << "100000" << true << "save" << true << 0.0
                                                         << 150000.0;
        // The debt of 50000 keeps the visit open, yet the 100000 just collected stays recorded.
        QTest::newRow("collect part, keep the debt, payment required") << true << "100000" << false << "collect"
                                                                       << false << 100000.0 << 0.0;
    }
    void summaryChoicesAgainstTheUnpaidGuard()
    {
        QFETCH(bool, requirePayment);
        QFETCH(QString, typed);
        QFETCH(bool, writeOff);
        QFETCH(QString, button);
        QFETCH(bool, answer);
        QFETCH(double, paid);
        QFETCH(double, discount);
        ClinicFeatures::requirePaymentBeforeClose = requirePayment;
        const QString patient = moneytest::newPatientId();
        // Both are already completed, so the finish question does not come up and a handler for
        // the summary is enough.
        const QList<Treatment> owed{moneytest::putTreatment(m_db, patient, "implant 100000 0 0 completed 1"),
                                    moneytest::putTreatment(m_db, patient, "crown 50000 0 0 completed 2")};
        answerSummary([=](EndSessionDialog* d) {
            if (!typed.isEmpty()) {
                d->editAmountButton()->click();
                d->amountEdit()->setText(typed);
                d->writeOffBox()->setChecked(writeOff);
            }
            (button == "collect" ? d->saveAndCollectButton() : d->saveOnlyButton())->click();
        });
        QCOMPARE(run(input(patient)), answer);
        // Only the sums are compared; how an amount is split between the two procedures is not
        // fixed by this test.
        double paidSum = 0;
        double discountSum = 0;
        for (const Treatment& t : owed) {
            const Treatment now = reread(patient, t);
            paidSum += now.paidAmount;
            discountSum += now.discount;
        }
        QCOMPARE(paidSum, paid);
        QCOMPARE(discountSum, discount);
        // A refused close must show its reason in the message bar, and a successful one must leave
        // no bar.
        QCOMPARE(barText(), answer ? QString() : en().cannotCloseUnpaid());
        // In the save-only rows without a write-off no money moves, so the ledger check is left
        // out.
        if (paid > 0 || discount > 0)
            VERIFY_LEDGER(m_db, patient);
    }

    // Payment is required and the crown still owes 100000, yet the flow returns true without a
    // message: the unpaid guard does not hold up a user who may not collect. No summary handler is
    // queued, since that dialog is not expected.
    void userWhoMayNotCollectFinishesButSeesNoSummary()
    {
        ClinicFeatures::requirePaymentBeforeClose = true;
        ClinicFeatures::receptionCollectsOnly = true;
        models::AppUser doctor;
        doctor.id = "dr-9";
        doctor.displayName = "Dr Nine";
        doctor.role = models::Roles::doctor;
        QVERIFY(!screens::endOfSessionMayCollect(doctor));
        models::QueueEntry entry;
        entry.patientId = moneytest::newPatientId();
        entry.patientName = "Sara Ali";
        // A single space rather than an empty string, so the fallback must treat text made of
        // blanks as no doctor.
        entry.doctorId = QString(" ");
        const std::optional<screens::EndOfSessionInput> in = screens::EndOfSessionInput::forQueueEntry(entry, doctor);
        QVERIFY(in);
        QCOMPARE(in->doctorId, QStringLiteral("dr-9")); // a blank doctor on the entry falls back to the user
        const Treatment open = moneytest::putTreatment(m_db, *entry.patientId, "filling 60000 0 0 planned 4");
        moneytest::putTreatment(m_db, *entry.patientId, "crown 100000 0 0 completed 0");
        testing_support::onNextDialog<FinishProceduresDialog>([](FinishProceduresDialog* d) { d->allDoneButton()->click(); });
        QVERIFY(run(*in));
        QCOMPARE(reread(*entry.patientId, open).status, TreatmentStatus::completed);
        QVERIFY(widgets::MessageBar::current(m_screen.get()) == nullptr);

        // An entry without a patient id yields no input, so there is nothing to run the flow with.
        models::QueueEntry walkIn;
        QVERIFY(!screens::EndOfSessionInput::forQueueEntry(walkIn, doctor));
    }

    // Destroys the flow's parent window from inside the dialog handler. The flow must then return
    // false and write nothing, so the procedure is still planned when read again.
    void aDeskClosedUnderTheQuestionEndsQuietly()
    {
        const QString patient = moneytest::newPatientId();
        const Treatment open = moneytest::putTreatment(m_db, patient, "filling 60000 0 0 planned 4");
        testing_support::onNextDialog<FinishProceduresDialog>([this](FinishProceduresDialog*) {
            m_screen.reset(); // the window goes (signed out, closed) while the question is open
        });
        QVERIFY(!run(input(patient)));
        QCOMPARE(reread(patient, open).status, TreatmentStatus::planned);
    }
};

ORVANE_TEST(EndOfSessionTest)
#include "end_of_session_test.moc"
