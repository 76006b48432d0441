/*
 * Drives the patient record screen through its tests against the stored data of a test clinic. A
 * test signs a user in with startAs, writes visits, treatments or lab tests through the services,
 * then opens the screen with openRecord and compares what it shows with what is stored. The order
 * matters, because the screen is built from the user and patient held in the fixture at that
 * moment. Sheets and editors that the record would open are replaced by hooks, and modal dialogs
 * are answered by a handler registered before the call that opens them. Tasks are awaited with
 * waitFor, while changes the screen makes by itself are polled with the QTRY macros.
 */
#include "l10n/app_strings.h"
#include "models/dental_account.h"
#include "platform/system/url_opener.h"
#include "record_clinic.h"
#include "screens/patient_record/follow_ups_card.h"
#include "screens/patient_record/lab_tests_tab.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/patient_record/visit_card.h"
#include "screens/patient_record/visit_print_dialog.h"
#include "screens/patient_record/visit_timeline.h"
#include "screens/patients/medical_section.h"
#include "services/appointments/booking_service.h"
#include "services/lab/lab_test_service.h"
#include "services/queue/queue_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/dialogs.h"
#include "support/recording_print_host.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "utils/text_direction.h"
#include "widgets/confirm_dialog.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "widgets/visit_editor/handwriting_canvas.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using screens::PatientDetailScreen;
using testing_support::onNextDialog;

namespace ts = testing_support;

namespace {

// Stores the visit through the service, without the screen, and waits until the write has returned
// it. A test can therefore choose the day, and can use the returned visit's id for later calls. No
// vital signs are given.
models::Visit recordVisitAt(const ts::RecordClinic& clinic, const models::Patient& patient, const QDateTime& at,
                            const QString& doctorId, QList<models::VisitItem> items = {})
{
    const services::VisitService visits(clinic.db);
    return ts::waitFor(visits.createVisit(doctorId, patient.id, items, std::nullopt, at));
}

// Gives an empty string when the anchor has no message bar, so a test can check that nothing was
// said by checking for empty text. The anchor matters: a message raised in a dialog is looked up
// with that dialog, not with the screen.
QString messageText(QWidget* anchor)
{
    widgets::MessageBar* bar = widgets::MessageBar::current(anchor);
    return bar ? bar->text() : QString();
}

} // namespace

// One object serves all the test functions, so the clinic, user and patient are shared state. A
// test begins with startAs to replace them, and cleanup closes the clinic after it.
class PatientDetailScreenTest : public QObject {
    Q_OBJECT

    ts::RecordClinic m_clinic;
    // The user the next openRecord passes to the screen. A test that changes role signs in again,
    // stores the result here and opens the record after that; a screen already open keeps the user
    // it was made with.
    models::AppUser m_user;
    models::Patient m_patient;

    // Waits only until the visits are no longer pending, which a failed load satisfies as well as
    // a good one. Treatments, balance, lab tests, follow-ups and the session banner may still be
    // loading on return, so tests wait for those themselves. If the wait runs out, it only warns,
    // and the test's own checks decide the outcome.
    std::unique_ptr<PatientDetailScreen> openRecord(std::function<void()> onShowCurrentPatient = {})
    {
        auto screen = std::make_unique<PatientDetailScreen>(m_patient, m_user, *m_clinic.locale,
                                                            std::move(onShowCurrentPatient));
        screen->resize(1000, 800);
        screen->show();
        if (!QTest::qWaitFor([&] { return screen->visitsState() != PatientDetailScreen::LoadState::pending; }))
            qWarning("the record did not load its history");
        return screen;
    }

    // The clinic is opened first because the user and the patient are both created in it. The
    // vertical chooses between the medical and the dental edition of the record.
    void startAs(const QString& role, AppVertical vertical = AppVertical::medical)
    {
        m_clinic.open(vertical);
        m_user = m_clinic.signIn(role);
        m_patient = m_clinic.addPatient();
    }

    // A crown of 150,000 done today and not yet paid.
    void addCompletedCrown()
    {
        // Added through the service's addTreatment, unlike the tests that write a treatment
        // straight into the collection. With a price of 150,000 and nothing collected, the money
        // tests start from an outstanding amount of 150,000.
        models::Treatment crown;
        crown.patientId = m_patient.id;
        crown.procedureName = QStringLiteral("Crown");
        crown.price = 150000;
        crown.status = models::TreatmentStatus::completed;
        crown.doctorId = m_user.id;
        crown.plannedAt = QDateTime::currentDateTime();
        crown.completedAt = QDateTime::currentDateTime();
        ts::waitFor(services::TreatmentService(m_clinic.db).addTreatment(crown));
    }

private slots:
    // Qt Test runs this after each test function, failed ones included. The URL handler is cleared
    // because the portal test's handler holds a reference to a local list that is gone once that
    // test returns.
    void cleanup()
    {
        platform::UrlOpener::setHandlerForTesting({});
        m_clinic.close();
    }

    // The labels depend on the edition and on the procedures switch, while the action button
    // depends on the role. The two dental rows show this: both have the same four tabs, but only
    // the doctor gets a button beside them.
    void tabsFollowEditionSwitchAndRole_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<bool>("procedures");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("action");
        const QStringList medical{QStringLiteral("Visit History"), QStringLiteral("Lab Tests")};
        const QStringList dental{QStringLiteral("Visit History"), QStringLiteral("Lab cases"),
                                 QStringLiteral("Tooth chart"), QStringLiteral("Treatment plan")};
        QTest::newRow("medical") << false << false << "doctor" << medical << true;
        QTest::newRow("medical with procedures")
            << false << true << "doctor" << (medical + QStringList{QStringLiteral("Procedures")}) << true;
        QTest::newRow("dental") << true << false << "doctor" << dental << true;
        QTest::newRow("dental receptionist") << true << false << "receptionist" << dental << false;
    }
    // Tab 1 is the lab tab in both editions, so one index serves every row. The action is checked
    // on the history tab first and again after switching, and its text must then name the lab
    // order of that edition.
    void tabsFollowEditionSwitchAndRole()
    {
        QFETCH(bool, dental);
        QFETCH(bool, procedures);
        QFETCH(QString, role);
        QFETCH(QStringList, labels);
        QFETCH(bool, action);
        startAs(role, dental ? AppVertical::dental : AppVertical::medical);
        // Set before the record is opened, so that the screen is built with this row's value.
        ClinicFeatures::proceduresEnabled = procedures;
        auto screen = openRecord();
        QCOMPARE(screen->tabLabels(), labels);
        QCOMPARE(screen->tabAction() != nullptr, action);
        screen->setSelectedTab(1);
        QCOMPARE(screen->tabAction() != nullptr, action);
        if (action) {
            auto* order = qobject_cast<QPushButton*>(screen->tabAction());
            QCOMPARE(order->text(), dental ? QStringLiteral("Order lab case") : QStringLiteral("Order Lab Test"));
        }
    }

    void actionGoesUnderTheTabsBelowSevenHundred()
    {
        startAs(QStringLiteral("doctor"));
        auto screen = openRecord();
        // The content's own width decides, whatever takes the rest of the page.
        const auto contentWidthTo = [&screen](int width) {
            // The screen is resized by the difference between the wanted and the present content
            // width. Were the content 760 wide in a screen of 1000, the first pass for 699 would
            // set 1000 + 699 - 760 = 939. The rest of the page may take a different share at the
            // new size, so it tries up to five times, processing events so that the layout catches
            // up before the next measurement.
            for (int i = 0; i < 5 && screen->contentWidth() != width; ++i) {
                screen->resize(screen->width() + width - screen->contentWidth(), 800);
                QCoreApplication::processEvents();
            }
            QVERIFY2(screen->contentWidth() == width, qPrintable(QString::number(screen->contentWidth())));
        };
        // 699 and 700 lie on the two sides of the limit, and 700 itself already belongs to the
        // wide layout.
        contentWidthTo(699);
        QVERIFY(!screen->actionsBesideTabs());
        // Below the limit the button takes the whole row: at a content width of 699 it must be at
        // least 690 wide, which leaves 9 pixels for margins.
        QVERIFY(screen->tabAction()->width() >= 690);
        contentWidthTo(700);
        QVERIFY(screen->actionsBesideTabs());
        QVERIFY(screen->tabAction()->height() > 20);
    }

    void historyShowsThreeUntilAskedForAll()
    {
        startAs(QStringLiteral("doctor"));
        const QDate today = QDate::currentDate();
        // Four visits, one more than the three shown at first. The fourth is what makes the button
        // for showing all of them appear.
        for (int i = 1; i <= 4; ++i)
            recordVisitAt(m_clinic, m_patient, QDateTime(today.addDays(-i), QTime(10, 0)), m_user.id);
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 3);
        // isVisibleTo asks whether the button would show whenever the screen does, so the answer
        // does not depend on the window really being on the display.
        QVERIFY(screen->timelineView()->showAllButton()->isVisibleTo(screen.get()));
        screen->timelineView()->showAllButton()->click();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 4);
        QVERIFY(!screen->timelineView()->showAllButton()->isVisibleTo(screen.get()));
        // Read again with nothing changed (as after the followed streams' first answers): the history stays
        // as it is shown, all of it.
        const QPointer<screens::record::VisitTimelineView> shown(screen->timelineView());
        ts::waitFor(screen->_reloadHistory());
        // The QPointer becomes null if the reload deletes the old view. Equality therefore proves
        // that the same widget survived, not that a new one was made at the same address.
        QCOMPARE(screen->timelineView(), shown.data());
        QCOMPARE(screen->timelineView()->cardCount(), 4);
        // The newest first; no visit of today, so the doctor's button offers a new one.
        auto* first = qobject_cast<screens::record::VisitCard*>(screen->timelineView()->cardAt(0));
        QCOMPARE(first->visit().date.date(), today.addDays(-1));
        QCOMPARE(qobject_cast<QPushButton*>(screen->tabAction())->text(), QStringLiteral("New Visit"));
    }

    // What a person looks at stays through the reads the record makes again: the plan telling of procedures
    // the history already holds keeps it as shown, and a visit written meanwhile comes into that same history,
    // all of it still shown.
    void historyStaysAsShownThroughReadsAgain()
    {
        startAs(QStringLiteral("doctor"), AppVertical::dental);
        const QDate today = QDate::currentDate();
        for (int i = 1; i <= 4; ++i)
            recordVisitAt(m_clinic, m_patient, QDateTime(today.addDays(-i), QTime(10, 0)), m_user.id);
        auto screen = openRecord();
        // The dental history also contains procedure days, so the treatments must have arrived
        // before the cards are counted. Otherwise a late merge could change the history while the
        // test is looking at it.
        QTRY_COMPARE(screen->treatmentsState(), PatientDetailScreen::LoadState::loaded);
        QTRY_COMPARE(screen->timelineView()->cardCount(), 3);
        screen->timelineView()->showAllButton()->click();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 4);
        widgets::TreatmentPlanPanel* plan = nullptr;
        // The search is repeated on every try, because the panel may not exist yet at the first
        // one. The second half then waits for the panel to finish its own loading, so that a
        // signal from that load is not mixed up with the one emitted below.
        QTRY_VERIFY((plan = screen->findChild<widgets::TreatmentPlanPanel*>()) && !plan->loading());
        const QPointer<screens::record::VisitTimelineView> shown(screen->timelineView());
        // The signal is emitted by hand while nothing stored has changed, so the reload finds the
        // same procedures and has no reason to rebuild the view or fold it back to three cards.
        emit plan->changed();
        ts::waitFor(screen->_reloadHistory());
        QCOMPARE(screen->timelineView(), shown.data());
        QCOMPARE(shown->cardCount(), 4);

        // This visit is older than the other four, so it joins at the end of the list. Had the
        // reload forgotten that all were asked for, it would lie beyond the first three and the
        // button would be visible again.
        recordVisitAt(m_clinic, m_patient, QDateTime(today.addDays(-5), QTime(10, 0)), m_user.id);
        ts::waitFor(screen->_reloadHistory());
        QCOMPARE(screen->timelineView(), shown.data());
        QCOMPARE(screen->timelineModel()->rowCount(), 5);
        QVERIFY(!shown->showAllButton()->isVisibleTo(screen.get()));
    }

    // A procedure that belongs to no visit gets a day card of its own among the visits. The visit
    // is from yesterday and the procedure from three days ago, so with the newest first the visit
    // is card 0 and the procedure day card 1.
    void dentalHistoryMergesProcedureDaysIntoOneTimeline()
    {
        startAs(QStringLiteral("doctor"), AppVertical::dental);
        recordVisitAt(m_clinic, m_patient, QDateTime::currentDateTime().addDays(-1), m_user.id);
        models::Treatment loose;
        loose.patientId = m_patient.id;
        loose.procedureName = QStringLiteral("Scaling");
        loose.status = models::TreatmentStatus::completed;
        loose.plannedAt = QDateTime::currentDateTime().addDays(-3);
        // Written straight into the patient's treatment collection, with no doctor, no price and
        // plannedAt as the only date given. The service's addTreatment is not involved.
        ts::waitFor(services::TreatmentService(m_clinic.db)._treatments(m_patient.id).add(loose.toMap()));
        auto screen = openRecord();
        QTRY_COMPARE(screen->treatmentsState(), PatientDetailScreen::LoadState::loaded);
        QTRY_COMPARE(screen->timelineView()->cardCount(), 2);
        QCoreApplication::processEvents();
        int shown = 0;
        // Counts the timelines that are visible, not those that exist. Exactly one proves that
        // visits and procedure days share a timeline instead of standing in two, one above the
        // other.
        for (auto* view : screen->visitsBody()->findChildren<screens::record::VisitTimelineView*>())
            shown += view->isVisibleTo(screen.get()) ? 1 : 0;
        QCOMPARE(shown, 1);
        QCOMPARE(screen->timelineView()->cardAt(1)->objectName(), QStringLiteral("procedureDayCard"));
    }

    // The visit is written while a doctor is signed in. The receptionist then signs in before the
    // record is opened, so the screen meets a visit that does have an item to hide.
    void receptionistSeesThatVisitsHappenedAndNothingOfThem()
    {
        startAs(QStringLiteral("doctor"));
        models::VisitItem item;
        item.type = models::VisitItemType::medicine;
        item.title = QStringLiteral("Amoxicillin");
        recordVisitAt(m_clinic, m_patient, QDateTime::currentDateTime(), m_user.id, {item});
        m_user = m_clinic.signIn(QStringLiteral("receptionist"));
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 1);
        QWidget* card = screen->timelineView()->cardAt(0);
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("medicalInfoHidden")));
        QVERIFY(!card->findChild<QToolButton*>(QStringLiteral("visitMenu")));
        // The items are withheld by not being read at all, not merely by leaving them off the
        // card. A change that loaded them and then hid them would fail here.
        QCOMPARE(screen->itemsCache()->readsStarted(), 0);
        QVERIFY(screen->pill(QStringLiteral("queuePill")));
        QVERIFY(!screen->pill(QStringLiteral("aiSummaryPill")));
        QVERIFY(!screen->medicalSection()->showsFacts());
    }

    void doctorSeesTheItemsAndTodaysVisitToEdit()
    {
        startAs(QStringLiteral("doctor"));
        models::VisitItem item;
        item.type = models::VisitItemType::test;
        item.title = QStringLiteral("CBC");
        recordVisitAt(m_clinic, m_patient, QDateTime::currentDateTime(), m_user.id, {item});
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 1);
        QWidget* card = screen->timelineView()->cardAt(0);
        // The card appears before its items have been read, so the item's label has to be waited
        // for.
        QTRY_VERIFY(card->findChild<QLabel*>(QStringLiteral("visitItemTitle")));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("visitItemTitle"))->text(), QStringLiteral("CBC"));
        // The visit was made today, so the button edits it. With no visit of today the same button
        // offers a new one, as historyShowsThreeUntilAskedForAll checks.
        QCOMPARE(qobject_cast<QPushButton*>(screen->tabAction())->text(), QStringLiteral("Edit Visit"));

        // Editing passes the visit with its items; coming back reads the history again, in the history shown.
        const QPointer<screens::record::VisitTimelineView> shown(screen->timelineView());
        std::optional<screens::VisitWorkspaceRequest> opened;
        screens::RecordHooks hooks;
        // Takes the place of the visit editor: it keeps the request for the checks below and
        // reports a save at once. That result makes the record read its history again. The request
        // is taken by value, so it lives in the coroutine's own frame.
        hooks.openWorkspace = [&opened](QWidget*, screens::VisitWorkspaceRequest request) -> QCoro::Task<screens::VisitNoteResult> {
            opened = request;
            co_return screens::VisitNoteResult::saved;
        };
        screens::setRecordHooks(hooks);
        QTest::mouseClick(qobject_cast<QPushButton*>(screen->tabAction()), Qt::LeftButton);
        // The click starts the work without giving the test a task to wait for, so the optional
        // being filled is the sign that the editor was asked for.
        QTRY_VERIFY(opened.has_value());
        QCOMPARE(opened->items.size(), 1);
        QCOMPARE(opened->doctorId, m_user.id);
        QVERIFY(opened->visitId.has_value());
        QTRY_COMPARE(screen->visitsState(), PatientDetailScreen::LoadState::loaded);
        QCOMPARE(screen->timelineView(), shown.data());
        // The reload may make the cards afresh, so the card is looked up again on each try instead
        // of being kept from before the edit.
        QTRY_VERIFY(shown->cardAt(0) && shown->cardAt(0)->findChild<QLabel*>(QStringLiteral("visitItemTitle")));
    }

    // A visit card is as tall as what it shows (items, vital signs, diagnosis and prescription), not hundreds
    // of pixels more.
    void visitCardIsAsTallAsItsContent()
    {
        startAs(QStringLiteral("doctor"));
        // The note is a long right-to-left text that may wrap, so the card's right height depends
        // on its width. A fixed or guessed height would show up as a difference below.
        models::VisitItem note;
        note.type = models::VisitItemType::note;
        note.title = QStringLiteral("Note");
        note.textContent = QStringLiteral("ألم في الضرس العلوي الأيمن منذ ثلاثة أيام مع تورم خفيف في اللثة");
        models::VisitItem medicine;
        medicine.type = models::VisitItemType::medicine;
        medicine.title = QStringLiteral("Amoxicillin 500 mg");
        medicine.textContent = QStringLiteral("1 × 3 for 7 days");
        models::VitalSigns vitals;
        vitals.bloodPressureSystolic = 135;
        vitals.bloodPressureDiastolic = 85;
        vitals.pulse = 78;
        const services::VisitService visits(m_clinic.db);
        const models::Visit visit = ts::waitFor(visits.createVisit(m_user.id, m_patient.id, {note, medicine}, vitals,
                                                                   QDateTime::currentDateTime().addDays(-3)));
        // The diagnosis and prescription are added by an update, since the call that creates the
        // visit is given only items and vital signs.
        ts::waitFor(visits.updateVisit(m_patient.id, visit.id,
                                       {{QStringLiteral("diagnosis"), QStringLiteral("Acute pulpitis")},
                                        {QStringLiteral("prescription"), QStringLiteral("Ibuprofen 400 mg")}}));
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 1);
        QWidget* card = screen->timelineView()->cardAt(0);
        QTRY_VERIFY(card->findChild<QLabel*>(QStringLiteral("visitItemTitle")));
        // Items arrive after the card and make it grow, so the height is measured only once the
        // layout has come to rest.
        QVERIFY(testing_support::settle(screen.get()));
        // The needed height is asked for at the card's real width, because wrapped text has no
        // height without a width. Four pixels of slack are allowed: for a need of 300 a card of
        // 304 passes and one of 305 fails.
        const int need = card->layout()->totalHeightForWidth(card->width());
        QVERIFY2(card->height() <= need + 4, qPrintable(QStringLiteral("the card is %1 px high for %2 px of content")
                                                            .arg(card->height()).arg(need)));
    }

    // A drawing kept without its picture (its save finished from the journal after the program stopped during
    // the upload) is drawn from its strokes.
    void visitCardDrawsStrokesKeptWithoutTheirPicture()
    {
        startAs(QStringLiteral("doctor"));
        models::VisitItem drawing;
        drawing.type = models::VisitItemType::other;
        drawing.title = QStringLiteral("Handwriting");
        // The coordinates are fractions of the drawing area: a level line at half height, from a
        // tenth to nine tenths of the width. No picture is given, so the image on the card can
        // only come from these two points.
        drawing.drawingPoints = { { 0.1, 0.5, false, 1 }, { 0.9, 0.5, true, 1 } };
        const services::VisitService visits(m_clinic.db);
        ts::waitFor(visits.createVisit(m_user.id, m_patient.id, { drawing }, models::VitalSigns(),
            QDateTime::currentDateTime().addDays(-1)));
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 1);
        QWidget* card = screen->timelineView()->cardAt(0);
        QTRY_VERIFY(card->findChild<QLabel*>(QStringLiteral("visitItemDrawing")));
        const QImage picture = card->findChild<QLabel*>(QStringLiteral("visitItemDrawing"))->pixmap().toImage();
        // The first pixel lies on the line and must have the ink colour. The second is in the same
        // column, 55 pixels higher, and must still be white, so a picture filled with ink would
        // not pass.
        QCOMPARE(picture.pixelColor(125, 75), QColor::fromRgba(widgets::HandwritingCanvas::kInk));
        QCOMPARE(picture.pixelColor(125, 20), QColor(Qt::white));
    }

    void sessionCompletedFromTheWorkspaceClosesTheRecord()
    {
        startAs(QStringLiteral("doctor"));
        screens::RecordHooks hooks;
        hooks.openWorkspace = [](QWidget*, screens::VisitWorkspaceRequest) -> QCoro::Task<screens::VisitNoteResult> {
            co_return screens::VisitNoteResult::sessionCompleted;
        };
        screens::setRecordHooks(hooks);
        auto screen = openRecord();
        QSignalSpy closed(screen.get(), &PatientDetailScreen::closeRequested);
        ts::waitFor(screen->_openNewVisit());
        QCOMPARE(closed.size(), 1);
    }

    void doctorOfTwoSeesOnlyOwnProcedureMoney()
    {
        startAs(QStringLiteral("doctor"), AppVertical::dental);
        const QString other = m_clinic.addColleague(QStringLiteral("doctor"), QStringLiteral("Dr Omar"));
        const services::TreatmentService treatments(m_clinic.db);
        // Writes the treatment straight into the collection, so the account summary is set by hand
        // afterwards. Its total of 150,000 is the sum of the two procedures, 100,000 and 50,000.
        const auto addDone = [&](const QString& doctorId, double price) {
            models::Treatment t;
            t.patientId = m_patient.id;
            t.procedureName = QStringLiteral("Filling");
            t.price = price;
            t.status = models::TreatmentStatus::completed;
            t.doctorId = doctorId;
            t.plannedAt = QDateTime::currentDateTime();
            t.completedAt = QDateTime::currentDateTime();
            ts::waitFor(treatments._treatments(m_patient.id).add(t.toMap()));
        };
        addDone(m_user.id, 100000);
        addDone(other, 50000);
        models::DentalAccount account;
        account.completedTotal = 150000;
        ts::waitFor(treatments._account(m_patient.id).set(account.toMap()));
        auto screen = openRecord();
        // The balance depends on how many doctors the clinic has, so that count is awaited first.
        // With two of them, the signed-in doctor sees the 100,000 of their own procedure and not
        // the account's 150,000.
        QTRY_COMPARE(screen->doctorCount(), 2);
        QTRY_COMPARE(screen->treatmentBalance(), 100000.0);
        QVERIFY(screen->pill(QStringLiteral("balancePill")));
        // The displayed amount may carry invisible direction marks, which are removed so that the
        // text can be compared with a plain literal.
        QCOMPARE(utils::withoutDirectionMarks(screen->pill(QStringLiteral("balancePill"))->text()), QStringLiteral("Remaining 100,000 IQD"));

        // The same stored data read by an admin gives the whole 150,000, so the difference lies in
        // the role and not in the figures. A new screen is needed because the first keeps its
        // user.
        m_user = m_clinic.signIn(QStringLiteral("admin"));
        auto adminScreen = openRecord();
        QTRY_COMPARE(adminScreen->treatmentBalance(), 150000.0);
    }

    // A collection in the money sheet moves the plan's tiles and the header together: the receptionist never
    // sees money still owed that was paid, and Refresh reads the plan again too.
    void planTilesFollowACollection()
    {
        startAs(QStringLiteral("receptionist"), AppVertical::dental);
        const services::TreatmentService treatments(m_clinic.db);
        addCompletedCrown();
        screens::RecordHooks hooks;
        double collectNow = 50000;
        // Stands in for the money sheet: it reads the patient's treatments and collects the
        // present value of collectNow on the first one. The service is created inside the
        // coroutine, so it stays alive across both awaits.
        hooks.collectSheet = [&](QWidget*, screens::PatientMoneyRequest r) -> QCoro::Task<void> {
            const services::TreatmentService service(m_clinic.db);
            const QList<models::Treatment> owed = co_await service.getTreatments(r.patient.id);
            co_await service.collect(
                owed.first(), r.userId, r.userName, QStringLiteral("IQD"), r.patient.fullName, collectNow);
        };
        screens::setRecordHooks(hooks);
        auto screen = openRecord();
        // The treatment plan is the last of the four dental tabs, at index 3.
        screen->setSelectedTab(3);
        widgets::TreatmentPlanPanel* plan = screen->findChild<widgets::TreatmentPlanPanel*>();
        QVERIFY(plan);
        // Looks a tile up by its translated label and returns an empty string while no such tile
        // exists. Polling with it therefore simply goes on until the plan has loaded.
        const auto tile = [plan](const QString& label) {
            for (const auto& [name, amount] : plan->summaryTiles()) {
                if (name == label)
                    return utils::withoutDirectionMarks(amount);
            }
            return QString();
        };
        const l10n::AppStrings& s = m_clinic.locale->strings();
        QTRY_COMPARE(tile(s.outstanding()), QStringLiteral("150,000 IQD"));

        // The hook collects 50,000 of the 150,000, so the tiles must read 50,000 paid and 100,000
        // outstanding, and the header the same 100,000.
        ts::waitFor(screen->_openCollectSheet());
        QTRY_COMPARE(tile(s.paid()), QStringLiteral("50,000 IQD"));
        QCOMPARE(tile(s.outstanding()), QStringLiteral("100,000 IQD"));
        QTRY_COMPARE(screen->treatmentBalance(), 100000.0);

        // Money taken elsewhere (the desk of another window): the tiles and the header follow it by themselves,
        // and Refresh keeps them at the account's figures.
        collectNow = 100000;
        // Read again so that the next collection works on the treatment as it stands after the
        // first one. The 100,000 added to the 50,000 already paid settles the crown's 150,000.
        const QList<models::Treatment> owed = ts::waitFor(treatments.getTreatments(m_patient.id));
        ts::waitFor(treatments.collect(
            owed.first(), m_user.id, m_user.displayName, QStringLiteral("IQD"), m_patient.fullName, 100000));
        // Nothing tells the screen about this payment, so it has to notice the stored change by
        // itself. That is why the limit is 20 seconds instead of the usual five.
        QTRY_COMPARE_WITH_TIMEOUT(tile(s.outstanding()), QStringLiteral("0 IQD"), 20000);
        QCOMPARE(tile(s.paid()), QStringLiteral("150,000 IQD"));
        QTRY_COMPARE_WITH_TIMEOUT(screen->treatmentBalance(), 0.0, 20000);
        QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("recordRefresh")), Qt::LeftButton);
        QTRY_COMPARE(tile(s.outstanding()), QStringLiteral("0 IQD"));
        QCOMPARE(tile(s.paid()), QStringLiteral("150,000 IQD"));

        // The account's stored summary is behind the procedures (the write after another window's collection
        // failed, or has not landed yet) when the record reads its money again: the header says what the
        // procedures and the tiles say.
        const cloud::DocumentRef summary
            = m_clinic.db.doc(QStringLiteral("patients/") + m_patient.id + QStringLiteral("/care/account"));
        // Merging replaces the paid field alone and leaves the completed total in place, so the
        // stored summary reads 150,000 - 50,000 = 100,000 again, as the next line confirms.
        // Without the merge the total would be lost and the summary would no longer be merely out
        // of date.
        ts::waitFor(summary.set(cloud::ValueMap { { QStringLiteral("paid"), 50000 } }, cloud::SetOptions::merge()));
        QCOMPARE(ts::waitFor(treatments.getAccount(m_patient.id)).balance(), 100000.0);
        ts::waitFor(screen->_afterMoneyMoved());
        // Compared at once, without polling: when the task of _afterMoneyMoved ends, the tiles and
        // the header must both be up to date already.
        QCOMPARE(tile(s.outstanding()), QStringLiteral("0 IQD"));
        QCOMPARE(screen->treatmentBalance(), 0.0);
        screens::resetRecordHooks();
    }

    // Two money changes in quick succession: the first reload of the procedures is overtaken by the second,
    // and neither may end the refresh before the header balance is read again.
    void quickMoneyChangesLeaveTheBalanceFresh()
    {
        startAs(QStringLiteral("receptionist"), AppVertical::dental);
        const services::TreatmentService treatments(m_clinic.db);
        addCompletedCrown();
        auto screen = openRecord();
        screen->setSelectedTab(3);
        QTRY_COMPARE(screen->treatmentBalance(), 150000.0);

        const QList<models::Treatment> owed = ts::waitFor(treatments.getTreatments(m_patient.id));
        ts::waitFor(treatments.collect(
            owed.first(), m_user.id, m_user.displayName, QStringLiteral("IQD"), m_patient.fullName, 40000));
        // Both refreshes are started before either is awaited, so the second begins while the
        // first is still under way. Awaiting them one after the other would never let one overtake
        // the other.
        QCoro::Task<void> first = screen->_afterMoneyMoved();
        QCoro::Task<void> second = screen->_afterMoneyMoved();
        // The later refresh is awaited first, and then the overtaken one, which must also come to
        // an end. After the payment of 40,000 the balance is 150,000 - 40,000 = 110,000.
        ts::waitFor(std::move(second));
        ts::waitFor(std::move(first));
        // The record's own follow-up of the new payment may have started a load after these two; what it
        // shows comes from the load started last.
        QTRY_COMPARE(screen->treatmentBalance(), 110000.0);
    }

    void labOrdersResultsAndFailures()
    {
        startAs(QStringLiteral("doctor"));
        auto screen = openRecord();
        screen->setSelectedTab(1);
        QTRY_COMPARE(screen->labTab()->state(), screens::record::LabTestsTab::State::empty);
        // Registered before the order is started, because the dialog is answered while that task
        // is still running. The text has three lines, one of them empty, and must give two orders.
        onNextDialog<widgets::OrderLabTestDialog>([](widgets::OrderLabTestDialog* d) {
            d->textEdit()->setPlainText(QStringLiteral("CBC\n\n  Urea  "));
            d->handleSave();
        });
        ts::waitFor(screen->_orderLabTest());
        QTRY_COMPARE(screen->labTab()->model()->rowCount(), 2);

        // A result marked completed is stored with its time and read back by the list.
        const models::LabTest test = screen->labTab()->model()->testAt(0);
        // This task ends while the result dialog is still open, so the dialog is found among the
        // screen's children and filled in directly, without onNextDialog.
        ts::waitFor(screen->_showUpdateLabTestDialog(test));
        auto* dialog = screen->findChild<screens::record::LabResultDialog*>();
        QVERIFY(dialog);
        dialog->resultField()->setText(QStringLiteral("12.5"));
        dialog->abnormalSwitch()->setChecked(true);
        dialog->completedSwitch()->setChecked(true);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // A successful save closes the dialog and removes it from the screen, so its disappearance
        // is what the test waits for before it looks at the list.
        QTRY_VERIFY(!screen->findChild<screens::record::LabResultDialog*>());
        // Either row may be the completed one, since the list read again need not keep the two
        // orders in the same places.
        QTRY_VERIFY(screen->labTab()->model()->testAt(0).status == models::LabTestStatus::completed
                    || screen->labTab()->model()->testAt(1).status == models::LabTestStatus::completed);
        const QList<models::LabTest> stored = ts::waitFor(services::LabTestService(m_clinic.db).getLabTests(m_patient.id));
        bool completedWithTime = false;
        // The order is recognised by its id, and all three conditions must hold for that same
        // order. The test never enters a completion time, so its presence shows that the save
        // added it.
        for (const models::LabTest& t : stored)
            completedWithTime |= t.id == test.id && t.completedAt.has_value() && t.isAbnormal;
        QVERIFY(completedWithTime);

        // A result that cannot be written says so and keeps what was typed.
        models::LabTest gone = test;
        // An id that does not exist makes the write fail. The error has to appear in the dialog
        // itself, which stays open so that the user can try again.
        gone.id = QStringLiteral("no-such-test");
        ts::waitFor(screen->_showUpdateLabTestDialog(gone));
        auto* second = screen->findChild<screens::record::LabResultDialog*>();
        second->resultField()->setText(QStringLiteral("7"));
        QTest::mouseClick(second->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(messageText(second), m_clinic.strings().somethingWentWrong());
        QVERIFY(second->isVisible());
        second->close();
    }

    void followUpsAreSetMovedAndRemoved()
    {
        startAs(QStringLiteral("receptionist"));
        const QDate inThree = QDate::currentDate().addDays(3);
        std::optional<QDate> pick = inThree;
        screens::RecordHooks hooks;
        hooks.pickFollowUpDate = [&pick](QWidget*, const l10n::AppStrings&, QString,
                                         std::optional<QDate>) -> QCoro::Task<std::optional<QDate>> { co_return pick; };
        screens::setRecordHooks(hooks);
        auto screen = openRecord();
        screens::record::FollowUpsCard* card = screen->followUpsCard();
        QTRY_VERIFY(card->isLoaded());
        QVERIFY(card->followUps().isEmpty());
        ts::waitFor(card->setFollowUp());
        QCOMPARE(card->followUps().size(), 1);
        QVERIFY(card->rowTexts().first().endsWith(QStringLiteral("In 3 days")));
        QCOMPARE(messageText(screen.get()), m_clinic.strings().followUpSaved());
        const models::Booking stored = card->followUps().first();
        QCOMPARE(stored.title, QStringLiteral("Follow-up — ") + m_patient.fullName);

        // The same day again changes nothing and says nothing.
        widgets::MessageBar::clear(screen.get());
        // The pick is still the stored day. The message of the first save was cleared just before,
        // since it would otherwise still be there and hide whether this call said anything.
        ts::waitFor(card->changeFollowUp(stored));
        QVERIFY(messageText(screen.get()).isEmpty());

        pick = QDate::currentDate().addDays(5);
        ts::waitFor(card->changeFollowUp(stored));
        // Still one follow-up: the booking was moved to the new day and no second one was added.
        // Its date is kept as ISO text, so the picked day is converted before comparing.
        QCOMPARE(card->followUps().size(), 1);
        QCOMPARE(card->followUps().first().date, pick->toString(Qt::ISODate));

        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->accept(); });
        ts::waitFor(card->removeFollowUp(card->followUps().first()));
        QVERIFY(card->followUps().isEmpty());
        QCOMPARE(messageText(screen.get()), m_clinic.strings().followUpRemoved());
    }

    // The first call succeeds silently and only the second gives a message. The removal below then
    // shows that the one entry protects the patient from being deleted.
    void addingToTheQueueTwiceIsRefused()
    {
        startAs(QStringLiteral("receptionist"));
        auto screen = openRecord();
        ts::waitFor(screen->_addToQueue());
        QVERIFY(messageText(screen.get()).isEmpty());
        ts::waitFor(screen->_addToQueue());
        QCOMPARE(messageText(screen.get()), m_clinic.strings().alreadyInQueue());

        // A queued patient cannot be removed; the queue reason is listed once.
        QString reasons;
        // The handler copies the reasons before it accepts, because the label goes away with the
        // dialog. Accepting must still not remove the patient while there is a reason against it.
        onNextDialog<QDialog>([&reasons](QDialog* d) {
            if (auto* list = d->findChild<QLabel*>(QStringLiteral("removalReasons")))
                reasons = list->text();
            d->accept();
        });
        QSignalSpy closed(screen.get(), &PatientDetailScreen::closeRequested);
        ts::waitFor(screen->_removePatient());
        QVERIFY(!reasons.isEmpty());
        // One bullet stands for one reason, so a queue entry listed twice would give two.
        QCOMPARE(reasons.count(QStringLiteral("•")), 1);
        QCOMPARE(closed.size(), 0);
        QVERIFY(ts::waitFor(services::PatientService(m_clinic.db).getPatient(m_patient.id)).has_value());
    }

    // Completing is a question to the end-of-session flow first. While the hook answers false, the
    // queue entry stays in progress and the record stays open; with true, the entry is completed,
    // the record asks to close and the callback for the current patient runs.
    void completingTheSessionWaitsForTheFlow()
    {
        startAs(QStringLiteral("doctor"));
        const services::QueueService queue(m_clinic.db);
        const QString entryId = ts::waitFor(queue.addToQueue(m_user.id, m_patient.id, m_patient.fullName, m_patient.phone));
        // The entry has to be in progress before the record is opened, as the session banner
        // awaited below belongs to a running session.
        ts::waitFor(queue.updateStatus(entryId, models::QueueStatus::inProgress));
        bool answer = false;
        std::optional<screens::EndOfSessionRequest> asked;
        screens::RecordHooks hooks;
        hooks.endOfSession = [&](QWidget*, screens::EndOfSessionRequest request) -> QCoro::Task<bool> {
            asked = request;
            co_return answer;
        };
        screens::setRecordHooks(hooks);
        int shownCurrent = 0;
        auto screen = openRecord([&shownCurrent] { ++shownCurrent; });
        QTRY_VERIFY(screen->sessionBanner());
        QSignalSpy closed(screen.get(), &PatientDetailScreen::closeRequested);
        ts::waitFor(screen->_completeVisit());
        QCOMPARE(ts::waitFor(queue.getEntry(entryId))->status, models::QueueStatus::inProgress);
        QCOMPARE(closed.size(), 0);

        answer = true;
        ts::waitFor(screen->_completeVisit());
        QCOMPARE(ts::waitFor(queue.getEntry(entryId))->status, models::QueueStatus::completed);
        // Both counters run across the two attempts, so a value of one also proves that the
        // refused attempt neither closed the record nor called back.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(shownCurrent, 1);
        QVERIFY(asked->mayCollect);
    }

    void portalInformationGoesToTheNationalNumberWithTheCountryCode()
    {
        startAs(QStringLiteral("receptionist"));
        QList<QUrl> opened;
        // Catches the link instead of opening it, and returns true to report that it was opened.
        platform::UrlOpener::setHandlerForTesting([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        auto screen = openRecord();
        onNextDialog<QDialog>([](QDialog* d) { d->accept(); });
        // The capture has to exist before the prompt is shown, or the warning about the missing
        // portal address would be logged unseen.
        ts::LogCapture log;
        screen->_showSharePortalInfoPrompt();
        QCOMPARE(opened.size(), 1);
        // The address is decoded first, so that the message's spaces and brackets can be searched
        // for as plain text.
        const QString link = QUrl::fromPercentEncoding(opened.first().toEncoded());
        // The number follows the slash as bare digits starting with the country code 964, with
        // neither a plus sign nor a zero before the national part.
        QVERIFY2(link.contains(QStringLiteral("/9647701234567")), qPrintable(link));
        QVERIFY(link.contains(QStringLiteral("(ask the clinic for your portal link)")));
        QVERIFY(log.contains(QStringLiteral("[patient_detail] no portalUrl in config — check clinic setup")));
    }

    void printAndShareTheVisitSummary()
    {
        startAs(QStringLiteral("doctor"));
        // The name contains a slash and a single backslash, both of which can separate folders in
        // a path. It is changed only in the fixture's copy, which openRecord hands to the screen.
        m_patient.fullName = QStringLiteral("Ali / Back\\slash");
        const models::Visit visit = recordVisitAt(m_clinic, m_patient, QDateTime::currentDateTime(), m_user.id);
        auto host = std::make_shared<testing_support::RecordingPrintHost>();
        QTemporaryDir temp;
        QStringList offered;
        services::ShareDesktop desktop;
        desktop.temporaryFolder = [&temp] { return temp.path(); };
        desktop.downloadsFolder = [] { return QString(); };
        desktop.offerFile = [&offered](const QString& path) {
            offered.append(path);
            return true;
        };
        auto screen = openRecord();
        screen->setShareService(services::ShareService(host, desktop));

        // A plain visit offers notes alone.
        bool onlyNotes = false;
        onNextDialog<screens::record::VisitPrintDialog>([&onlyNotes](screens::record::VisitPrintDialog* d) {
            // The visit has no diagnosis, vital signs or lab tests, so their boxes must be hidden.
            // Visibility is asked relative to the dialog, which leaves the state of the window
            // itself out of it.
            onlyNotes = d->notesBox()->isVisibleTo(d) && !d->diagnosisBox()->isVisibleTo(d)
                && !d->vitalsBox()->isVisibleTo(d) && !d->labTestsBox()->isVisibleTo(d);
            QTest::mouseClick(d->printButton(), Qt::LeftButton);
        });
        ts::waitFor(screen->_showPrintOptionsDialog(visit));
        QVERIFY(onlyNotes);
        // The print job keeps the name exactly as written, slashes included, since it is a title
        // and not a path.
        QCOMPARE(host->jobNames, QStringList{QStringLiteral("Visit_Summary_Ali / Back\\slash")});
        QCOMPARE(host->documents.size(), 1);
        QVERIFY(host->documents.first().startsWith("%PDF"));

        ts::waitFor(screen->_shareVisitSummary(visit));
        QCOMPARE(offered.size(), 1);
        // A slash left in the file name would put the file in a subfolder and leave only the part
        // after it as the name. Checking both the folder and the start of the name rules that out.
        QCOMPARE(QFileInfo(offered.first()).absolutePath(), QDir(temp.path()).absolutePath());
        QVERIFY(QFileInfo(offered.first()).fileName().startsWith(QStringLiteral("Visit_Summary_Ali")));
    }

    void deletingAVisitKeepsItsLabTests()
    {
        startAs(QStringLiteral("doctor"));
        const models::Visit visit = recordVisitAt(m_clinic, m_patient, QDateTime::currentDateTime(), m_user.id);
        models::LabTest test;
        test.patientId = m_patient.id;
        // The lab test is tied to the visit by its id, so a deletion that also removed what refers
        // to the visit would take it along.
        test.visitId = visit.id;
        test.testName = QStringLiteral("CBC");
        test.orderedAt = QDateTime::currentDateTime();
        ts::waitFor(services::LabTestService(m_clinic.db).orderLabTest(test));
        auto screen = openRecord();
        QTRY_COMPARE(screen->timelineView()->cardCount(), 1);
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->accept(); });
        ts::waitFor(screen->_deleteVisit(visit));
        QCOMPARE(messageText(screen.get()), m_clinic.strings().visitDeleted());
        QTRY_COMPARE(screen->visitsState(), PatientDetailScreen::LoadState::loaded);
        // It was the only visit, so the history must now show its empty state.
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("recordEmptyState")));
        // Read from the store and not from the lab tab, so a list the screen still holds cannot
        // hide a lost record.
        QCOMPARE(ts::waitFor(services::LabTestService(m_clinic.db).getLabTests(m_patient.id)).size(), 1);
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so the generated moc
// file has to be included here, after the class.
ORVANE_TEST(PatientDetailScreenTest)
#include "patient_detail_screen_test.moc"
