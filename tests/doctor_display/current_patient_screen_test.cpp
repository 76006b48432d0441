/*
 * Drives the doctor's current-patient page against a clinic database made anew for each test.
 * init() opens the clinic and puts recorders in place of the visit workspace and of new window
 * processes, so tests read from m_opened and m_started what the page asked for. A test writes
 * queue entries, shows the page with open(), presses its buttons or calls its tasks, and then
 * checks both the page's lists and the stored entries. Changes reach the page through the database
 * with a delay, so checks on it often have to wait and retry.
 */
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "controllers/workspace_controller.h"
#include "doctor_display_clinic.h"
#include "l10n/locale_provider.h"
#include "models/paper_type.h"
#include "platform/system/window_process.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/queue/current_patient_card.h"
#include "screens/queue/current_patient_screen.h"
#include "screens/queue/current_patient_section.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/auth_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "services/money/visit_fee_service.h"
#include "services/visits/visit_service.h"
#include "support/dialogs.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "utils/clock.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace dd = doctor_display_test;
using screens::CurrentPatientScreen;
using screens::VisitWorkspaceRequest;

// The doctor's current-patient page on a clinic of its own: the cards and lists per queue state, the calls
// of the day (Next Patient, Start Visit, Complete) and what happens when two doctors call at once.
class CurrentPatientScreenTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider* m_locale = nullptr;
    // Handle on the clinic that init() opens; cleanup() lets go of it before the clinic is closed.
    cloud::Database m_db;
    // Visits the page asked to open, recorded by the hook from init(). It stays empty in a test
    // that puts the real workspace back.
    QList<VisitWorkspaceRequest> m_opened;
    QStringList m_started; // window processes the screens asked for

    // Builds a user without storing an account. The name is made from the id, so the default one
    // is called "Dr dr-1".
    static models::AppUser doctor(
        const QString& id = QStringLiteral("dr-1"), const QString& role = QStringLiteral("doctor"))
    {
        models::AppUser u;
        u.id = id;
        u.displayName = QStringLiteral("Dr ") + id;
        u.role = role;
        return u;
    }

    // Shows the page and returns once its first load is over, so a test can read the lists
    // straight away. The page gets the locale by reference; tests keep the page in a local
    // variable, which is gone before cleanup() deletes m_locale.
    std::unique_ptr<CurrentPatientScreen> open(
        cloud::Database db, screens::CurrentPatientActions actions = {}, const models::AppUser& user = doctor())
    {
        auto screen = std::make_unique<CurrentPatientScreen>(user, *m_locale, db, std::move(actions));
        // Wide enough for the launcher to open the all-day workspace; launcherInASmallWindow()
        // relies on this size and shrinks the window later.
        screen->resize(1280, 800);
        screen->show();
        // QTRY_VERIFY contains a plain return, which does not compile in a function that returns a
        // value, so it sits in a lambda of its own.
        [&] { QTRY_VERIFY(!screen->isLoading()); }();
        return screen;
    }

    // Keeps the order of the entries, so comparing the result also checks how a list is sorted.
    static QStringList ids(const QList<models::QueueEntry>& entries)
    {
        QStringList out;
        for (const models::QueueEntry& e : entries)
            out << e.id;
        return out;
    }

private slots:
    void init()
    {
        m_locale = new l10n::LocaleProvider;
        m_locale->setLocale(QStringLiteral("en"));
        m_db = dd::openClinic(QStringLiteral("doctor"));
        m_opened.clear();
        screens::RecordHooks hooks;
        // Records the request and reports the workspace as closed at once, so a page task that
        // waits for the visit carries on without any window.
        hooks.openWorkspace = [this](QWidget*, VisitWorkspaceRequest request) -> QCoro::Task<screens::VisitNoteResult> {
            m_opened.append(request);
            co_return screens::VisitNoteResult::closed;
        };
        screens::setRecordHooks(hooks);
        m_started.clear();
        // Returning true tells the caller that the process was started, while nothing runs.
        platform::WindowProcess::setStarterForTesting([this](const QString& argument) {
            m_started << argument;
            return true;
        });
    }
    void cleanup()
    {
        // The hooks and the starter hold a pointer to this object and are taken out first.
        screens::resetRecordHooks();
        platform::WindowProcess::setStarterForTesting({});
        // ownEntriesRule() switches to dental. The switch back is here because a failed check
        // leaves a test early and would pass the setting on to the next one.
        Vertical::setCurrent(AppVertical::medical);
        delete m_locale;
        // The handle is emptied before the clinic behind it is closed.
        m_db = {};
        dd::closeClinic();
    }

    // One card per patient in the room, read from the patient once loaded; the waiting list and the Next
    // Patient count leave out the registration stage.
    void cardsAndListsFollowTheQueue()
    {
        dd::putPatient(m_db, QStringLiteral("p1"), QStringLiteral("Layla Ahmed Karim"),
            { { QStringLiteral("bloodType"), QStringLiteral("O+") },
                { QStringLiteral("allergies"), QStringLiteral("Penicillin • Latex") },
                { QStringLiteral("notes"), QStringLiteral("  Diabetic  ") } });
        // The words are the entry's id, name, status, stage, position and patient id, with "-" for
        // no patient; a day may follow, as in followsTheNewDayAtMidnight().
        dd::putEntry(m_db, QStringLiteral("in1 Layla in_progress queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("in2 Walkin in_progress queue 2 -"));
        dd::putEntry(m_db, QStringLiteral("w4 Four waiting queue 4 p4"));
        dd::putEntry(m_db, QStringLiteral("w3 Three waiting queue 3 p3"));
        dd::putEntry(m_db, QStringLiteral("r1 Reg waiting registration 1 p5"));
        auto screen = open(m_db);
        // Entry w4 was written before w3, so the expected order comes from the positions 3 and 4.
        // r1 is waiting too, but at the registration stage, which leaves two for the list, its
        // label and the button.
        QCOMPARE(ids(screen->inRoom()), (QStringList { "in1", "in2" }));
        QCOMPARE(ids(screen->waiting()), (QStringList { "w3", "w4" }));
        QCOMPARE(screen->nextPatientButton()->text(), QStringLiteral("Next Patient (2)"));
        QVERIFY(screen->nextPatientButton()->isEnabled());
        QCOMPARE(screen->roomCountLabel()->text(), QStringLiteral("2"));
        QCOMPARE(screen->waitingSection()->countLabel()->text(), QStringLiteral("2"));

        // The patient record is loaded after the queue entry, so the card's details may arrive
        // later than the card itself.
        QTRY_VERIFY(screen->detailsFor(QStringLiteral("in1")).has_value());
        QTRY_COMPARE(screen->cards().size(), 2);
        // The card shows the stored values reworked: "Layla Ahmed Karim" gives the initials LK
        // from the first and last name, the dot between allergies becomes an Arabic comma, and the
        // blanks around the notes are dropped.
        const QStringList loaded = screen->cards().at(0)->texts();
        QVERIFY2(loaded.contains(QStringLiteral("LK")), qPrintable(loaded.join('|')));
        QVERIFY(loaded.contains(QStringLiteral("O+")));
        QVERIFY(loaded.contains(QStringLiteral("Penicillin، Latex")));
        QVERIFY(loaded.contains(QStringLiteral("Diabetic")));
        QCOMPARE(screen->cards().at(0)->visitButton()->text(), QStringLiteral("New Visit"));
        // A walk-in without a patient record: the card from the entry alone, and tapping it opens nothing.
        screens::CurrentPatientCard* walkIn = screen->cards().at(1);
        QVERIFY(walkIn->texts().contains(QStringLiteral("W")));
        QTest::mouseClick(walkIn, Qt::LeftButton);
        QVERIFY(m_opened.isEmpty());
        // The loaded card opens the patient's visit for this doctor with the entry.
        QTest::mouseClick(screen->cards().at(0), Qt::LeftButton, {}, QPoint(150, 20));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).patientId, QStringLiteral("p1"));
        QCOMPARE(m_opened.at(0).doctorId, QStringLiteral("dr-1"));
        QCOMPARE(m_opened.at(0).queueEntryId, std::optional<QString>(QStringLiteral("in1")));

        // Another window saves today's visit: the card follows it without a Refresh.
        const QString today = services::VisitService::dailyVisitId(utils::Clock::now());
        // Written straight to the database under the id of today's visit, with no call to the
        // page, so the button's text can change only if the page listens for it.
        testing_support::waitFor(m_db.doc(QStringLiteral("patients/p1/visits/") + today)
                                     .set({ { "patientId", "p1" }, { "doctorId", "dr-1" } }));
        QTRY_COMPARE(screen->cards().at(0)->visitButton()->text(), QStringLiteral("Edit Visit"));
    }

    // Two accounts on one computer: the receptionist signed in last (the saved sign-in is hers), the doctor works
    // in his own window. Every way into a visit opens the workspace as a page of the doctor's window, once per
    // patient, and what it saves is the doctor's; no window process is started for it. Closing the page
    // shows the saved visit on the card at once.
    void visitOpensAsAPageOfTheDoctorsWindow()
    {
        // Takes out the recorder from init(), so the real visit workspace opens in this test. The
        // process starter stays replaced and must record nothing.
        screens::resetRecordHooks();
        cloud::CloudApp& app = *cloud::CloudApp::find();
        const QString doctorId = testing_support::addStaff(app, "rana@clinic.test", "password1", "doctor", "Dr Rana");
        testing_support::addStaff(app, "rita@clinic.test", "password1", "receptionist", "Rita Desk");
        services::PricingService::resetProcessState();
        // The price gives the saved visit a fee, whose payment record is examined below.
        testing_support::waitFor(m_db.doc(QStringLiteral("clinic_settings/pricing"))
                                     .set({ { "visitPrice", 25000.0 }, { "currency", "IQD" } }));
        // The order matters. Rita signs in through AuthService, which saves the sign-in as hers;
        // Rana then signs in on the directory alone. The saved sign-in and the current account now
        // differ, and the visit must follow the current one.
        testing_support::waitFor(services::AuthService().signIn("rita@clinic.test", "password1"));
        testing_support::waitFor(app.directory().signInWithEmailAndPassword("rana@clinic.test", "password1"));
        dd::putPatient(m_db, QStringLiteral("p1"), QStringLiteral("Layla Ahmed"));
        dd::putEntry(m_db, QStringLiteral("in1 Layla in_progress queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("w2 Omar waiting queue 2 p2"));
        // The desk assigned the doctor without writing his name.
        testing_support::waitFor(m_db.doc(QStringLiteral("queue/in1")).update({ { "doctorId", doctorId } }));
        // The default name would be "Dr " and the account id, so it is replaced by the name of the
        // account, which the payment is expected to carry.
        models::AppUser rana = doctor(doctorId);
        rana.displayName = QStringLiteral("Dr Rana");
        auto screen = open(m_db, {}, rana);
        QTRY_COMPARE(screen->cards().size(), 1);
        QTRY_VERIFY(screen->detailsFor(QStringLiteral("in1")).has_value());
        QTRY_COMPARE(screen->cards().size(), 1);

        // Counts the visit pages among the page's own child widgets, so one living in a window of
        // its own would not be found.
        const auto pages = [&screen] { return screen->findChildren<screens::VisitNoteScreen*>(); };
        // Clicks at a fixed point; without one, QTest would click the middle of the card.
        QTest::mouseClick(screen->cards().at(0), Qt::LeftButton, {}, QPoint(150, 20));
        QTRY_COMPARE(pages().size(), 1);
        screens::VisitNoteScreen* page = pages().at(0);
        QVERIFY(page->isVisible());
        QCOMPARE(page->workspace()->tabs().size(), 1);
        // Opened again from the card and from the waiting list: the same page, one tab per patient.
        testing_support::waitFor(screen->_openQueueEntryInWorkspace(screen->inRoom().at(0)));
        // Opening the same patient a second time must lead to the tab that is already there.
        QTRY_COMPARE(page->workspace()->tabs().size(), 1);
        QCOMPARE(pages().size(), 1);

        controllers::VisitEditorController* tab = page->workspace()->active();
        // The tab learns its user after it opens. Waiting here also makes sure that the user is
        // known before the visit is saved.
        QTRY_VERIFY(tab->currentUser.has_value());
        QCOMPARE(tab->currentUser->id, doctorId);
        // Starts from the plain note paper and takes the built-in paper with the id "note" if the
        // list holds one.
        models::PaperType note = models::paperFor(models::VisitItemType::note);
        for (const models::PaperType& paper : models::builtInPapers(false, true)) {
            if (paper.id == QLatin1String("note"))
                note = paper;
        }
        tab->addPaper(note)->setText(QStringLiteral("Sore throat"));
        // The follow-up a week later is what makes saving the visit also write a booking, which is
        // counted below.
        tab->setFollowUp(QDateTime(dd::kDay.addDays(7), QTime(10, 0)));
        QCOMPARE(testing_support::waitFor(page->saveVisit()), controllers::VisitSaveOutcome::saved);

        const services::VisitService visits(m_db);
        const QList<models::Visit> stored = testing_support::waitFor(visits.getVisits(QStringLiteral("p1")));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).doctorId, doctorId);
        // The payment's id is derived from the patient and the day, so the record can be read
        // directly, without a search.
        const QString day = dd::dayKey(dd::kDay);
        const cloud::ValueMap fee = testing_support::waitFor(
            m_db.doc(QStringLiteral("payments/") + services::VisitFeeService::paymentIdFor("p1", day)).get())
                                        .data();
        // The queue entry had only the doctor's id. The name on the payment must be filled in all
        // the same, and doctor, collector and creator must be Rana and not the receptionist of the
        // saved sign-in.
        QCOMPARE(fee.value("doctorId").toString(), doctorId);
        QCOMPARE(fee.value("doctorName").toString(), QStringLiteral("Dr Rana"));
        QCOMPARE(fee.value("collectorName").toString(), QStringLiteral("Dr Rana"));
        QCOMPARE(fee.value("createdBy").toString(), doctorId);
        const QList<cloud::DocumentSnapshot> bookings
            = testing_support::waitFor(m_db.collection(QStringLiteral("bookings")).get()).docs();
        QCOMPARE(bookings.size(), 1);
        QCOMPARE(bookings.at(0).data().value("doctorId").toString(), doctorId);

        // Closing the page returns to the doctor's page, which shows the saved visit at once.
        page->closeWorkspace();
        // The closed page may be removed a little later, hence the retry.
        QTRY_VERIFY(pages().isEmpty());
        QTRY_COMPARE(screen->cards().at(0)->visitButton()->text(), QStringLiteral("Edit Visit"));
        // No window process was asked for on any of the ways into the visit.
        QCOMPARE(m_started, QStringList());
    }

    void completedSectionShowsTheFiveLatest()
    {
        // arg() replaces each %1 in the text, so for 3 the entry reads "c3 Done3 completed queue 3
        // p3".
        for (int i = 1; i <= 12; ++i)
            dd::putEntry(m_db, QStringLiteral("c%1 Done%1 completed queue %1 p%1").arg(i));
        screens::CurrentPatientActions actions;
        int completedShown = 0;
        actions.showCompletedQueue = [&completedShown] { ++completedShown; };
        auto screen = open(m_db, actions);
        // The count covers all twelve entries while the list holds five rows, so the button's text
        // must come from the count and not from the list.
        QCOMPARE(screen->completedCount(), 12);
        QCOMPARE(screen->completedSection()->model()->rowCount(), 5);
        QCOMPARE(screen->completedSection()->button()->text(), QStringLiteral("See all completed (12)"));
        screen->completedSection()->button()->click();
        QCOMPARE(completedShown, 1);
        // With nobody waiting, Next Patient is off and the empty room offers Start Visit.
        QVERIFY(!screen->nextPatientButton()->isEnabled());
        // With nobody waiting the button drops the number and does not show "(0)".
        QCOMPARE(screen->nextPatientButton()->text(), QStringLiteral("Next Patient"));
        QCOMPARE(screen->emptyPanelButton()->text(), QStringLiteral("Start Visit"));
    }

    // The waiting and completed lists from the keys: Tab reaches the waiting rows, which show a frame while
    // they have the focus; the arrows choose a row and Enter opens it as a click does; Tab goes on to the
    // completed rows.
    void listsFromTheKeyboard()
    {
        dd::putEntry(m_db, QStringLiteral("w3 Three waiting queue 3 p3"));
        dd::putEntry(m_db, QStringLiteral("w4 Four waiting queue 4 p4"));
        dd::putEntry(m_db, QStringLiteral("w5 Five waiting queue 5 p5"));
        dd::putEntry(m_db, QStringLiteral("c1 Done completed queue 1 p1"));
        auto screen = open(m_db);
        // Key presses depend on the focus, and a widget gets the focus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        QListView* waiting = screen->waitingSection()->view();
        QListView* completed = screen->completedSection()->view();
        QTRY_COMPARE(waiting->model()->rowCount(), 3);
        // Sends each key to whichever widget has the focus at that moment, as a real keyboard
        // would, so a key that moves the focus decides where the next one goes.
        const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
        // Tabs on until the list is reached, but at most 40 times, so a broken tab order ends in a
        // failed check and not in an endless loop. While nothing has the focus the key goes to the
        // page.
        for (int tab = 0; tab < 40 && QApplication::focusWidget() != waiting; ++tab)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), waiting);
        // The frame is looked for in the picture itself, at half height on the outermost left and
        // right pixels.
        const QImage framed = waiting->grab().toImage();
        QCOMPARE(framed.pixelColor(0, framed.height() / 2), AppColors::primary);
        QCOMPARE(framed.pixelColor(framed.width() - 1, framed.height() / 2), AppColors::primary);

        // There are three rows, 0 to 2. End goes to row 2 whatever the two Down presses did, and
        // Up leads back to row 1, which is w4.
        for (Qt::Key key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up })
            press(key);
        QVERIFY(waiting->selectionModel()->isRowSelected(1));
        QVERIFY(m_opened.isEmpty()); // choosing opens nothing
        press(Qt::Key_Return);
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).patientId, QStringLiteral("p4"));
        QCOMPARE(m_opened.at(0).queueEntryId, std::optional<QString>(QStringLiteral("w4")));

        // A single Tab must leave the list. If Tab moved from row to row, the focus would still be
        // on the waiting list here.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), completed);
        // The frame has to disappear along with the focus, so the same pixel is looked at again.
        const QImage left = waiting->grab().toImage();
        QVERIFY(left.pixelColor(0, left.height() / 2) != AppColors::primary);
        press(Qt::Key_Down);
        // Key_Enter is the key of the number pad and Key_Return, used above, that of the main
        // block; both must open a row.
        press(Qt::Key_Enter);
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.at(1).patientId, QStringLiteral("p1"));
    }

    // A dialog opened from the keys gives them back to its button when it closes: after Add Patient the keys
    // are on Add Patient again, not on the button of the card in the room.
    void addPatientGivesTheKeysBack()
    {
        dd::putEntry(m_db, QStringLiteral("in1 Layla in_progress queue 1 p1"));
        screens::CurrentPatientActions actions;
        const cloud::Database db = m_db;
        // The action keeps its own copy of the database handle and opens the real dialog, since
        // what is tested is the focus after a real modal dialog.
        actions.addPatient = [this, db](QWidget* parent) {
            screens::AddPatientDialog::open(parent, m_locale->strings(), {}, services::PatientService(db));
        };
        auto screen = open(m_db, std::move(actions));
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        QTRY_COMPARE(screen->cards().size(), 1);
        const QString label = m_locale->strings().addPatient();
        // Gives the text of the focused button, or an empty text when the focus is elsewhere or
        // nowhere, so the loop below can compare it with the label in each case.
        const auto focusedText = [] {
            auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            return button ? button->text() : QString();
        };
        for (int tab = 0; tab < 40 && focusedText() != label; ++tab)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key_Tab);
        QCOMPARE(focusedText(), label);
        bool opened = false;
        // Has to be registered before the key press that opens the dialog. Escape goes to the
        // dialog's focused field if there is one, otherwise to the dialog.
        testing_support::onNextDialog<screens::AddPatientDialog>([&opened](screens::AddPatientDialog* dialog) {
            opened = true;
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        });
        // Space presses the focused button, so the dialog is opened from the keys and the focus is
        // on Add Patient when it appears.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(opened);
        // The modal dialog must be gone before the page is activated, since it blocks the window
        // behind it.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // A closed dialog hands the activation back to its window (the window manager's part, absent here).
        screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        QTRY_COMPARE(focusedText(), label);
    }

    // The largest text size enlarges the page's own texts too: its title, the launcher's, the lists' titles and
    // the empty room's text (each had a fixed size).
    void textsGrowWithTheTextSize()
    {
        const testing_support::TextScaleScope plain;
        const l10n::AppStrings& s = m_locale->strings();
        const QStringList texts { s.activePatients(), s.workspace(), s.waitingNow(), s.noCurrentPatient() };
        // Keyed by the scale. The lookups at the end use the same literals as the loop and so find
        // exactly these keys.
        QMap<double, QList<int>> sizes;
        for (const double scale : { 1.0, 1.35 }) {
            testing_support::TextScaleScope::apply(scale);
            // The scale is applied first and the page is opened after it, anew for each scale.
            auto screen = open(m_db);
            for (const QString& text : texts) {
                QLabel* found = nullptr;
                // If several labels carry the same text, the last one found is measured.
                for (QLabel* label : screen->findChildren<QLabel*>()) {
                    if (label->text() == text)
                        found = label;
                }
                QVERIFY2(found, qPrintable(text));
                // Style sheet fonts are applied when a widget is polished, so without this the
                // size read could be the one from before the style.
                found->ensurePolished();
                // QFontInfo gives the pixel size actually used, also for a font set in points,
                // where QFont::pixelSize() would be -1. Sizes are added in the order of texts,
                // which lets the final loop compare them by index.
                sizes[scale] << QFontInfo(found->font()).pixelSize();
            }
        }
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(sizes[1.35].at(i) > sizes[1.0].at(i), qPrintable(texts.at(i)));
    }

    void emptyDayShowsNoData()
    {
        auto screen = open(m_db);
        // isVisibleTo() asks whether the label would show whenever the page does, without
        // depending on the window's own state.
        QVERIFY(screen->completedSection()->emptyLabel()->isVisibleTo(screen.get()));
        QCOMPARE(screen->completedSection()->emptyLabel()->text(), QStringLiteral("No data available"));
        QVERIFY(!screen->completedSection()->button()->isVisibleTo(screen.get()));
        QVERIFY(screen->waitingSection()->emptyLabel()->isVisibleTo(screen.get()));
    }

    void nextPatientTakesTheLowestPosition()
    {
        dd::putEntry(m_db, QStringLiteral("w4 Four waiting queue 4 p4"));
        dd::putEntry(m_db, QStringLiteral("w2 Two waiting queue 2 p2"));
        dd::putEntry(m_db, QStringLiteral("r1 Reg waiting registration 1 p5"));
        // r1 has the lowest position of all but is at the registration stage, and w4 was written
        // first, so taking w2 shows that both the stage and the position are respected.
        auto screen = open(m_db);
        screen->nextPatientButton()->click();
        QTRY_COMPARE(ids(screen->inRoom()), QStringList { "w2" });
        // Read from the database and not from the page, to show that the call changed no other
        // entry.
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("r1")), models::QueueStatus::waiting);
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("w4")), models::QueueStatus::waiting);
    }

    // Two doctors on two computers press Next Patient at the same moment: each gets a different patient.
    void twoDoctorsRacingTakeDifferentPatients()
    {
        dd::putEntry(m_db, QStringLiteral("w1 One waiting queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("w2 Two waiting queue 2 p2"));
        dd::putEntry(m_db, QStringLiteral("w3 Three waiting queue 3 p3"));
        auto first = open(m_db);
        // The second page has a client and a doctor of its own, so the two share nothing but the
        // stored queue.
        auto second = open(dd::secondClient(QStringLiteral("second-doctor")), {}, doctor(QStringLiteral("dr-2")));
        // Both pages have loaded the same list before either calls, so each one sees w1 as its
        // next patient.
        QCOMPARE(ids(second->waiting()), (QStringList { "w1", "w2", "w3" }));
        // A QCoro task starts running when it is called, so both calls are under way before either
        // is waited for. Waiting for the first before starting the second would remove the race.
        QCoro::Task<void> a = first->_startNextPatient();
        QCoro::Task<void> b = second->_startNextPatient();
        testing_support::waitFor(std::move(a));
        testing_support::waitFor(std::move(b));
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("w1")), models::QueueStatus::inProgress);
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("w2")), models::QueueStatus::inProgress);
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("w3")), models::QueueStatus::waiting);
        // The first page also shows the other doctor's patient, as entries are not filtered by
        // doctor in the medical vertical.
        QTRY_COMPARE(ids(first->inRoom()), (QStringList { "w1", "w2" }));
    }

    void completingAfterConfirmation()
    {
        dd::putPatient(m_db, QStringLiteral("p1"), QStringLiteral("Layla Ahmed"));
        dd::putEntry(m_db, QStringLiteral("in1 Layla in_progress queue 1 p1"));
        auto screen = open(m_db);
        QTRY_COMPARE(screen->cards().size(), 1);
        // The answer is prepared before the call, because _completePatient() does not finish until
        // the dialog is answered.
        testing_support::onNextDialog<widgets::ConfirmDialog>(
            [](widgets::ConfirmDialog* d) { d->cancelButton()->click(); });
        testing_support::waitFor(screen->_completePatient(screen->inRoom().first()));
        // Cancelling leaves the entry in the room, so the same entry can be completed in the
        // second round.
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("in1")), models::QueueStatus::inProgress);
        testing_support::onNextDialog<widgets::ConfirmDialog>(
            [](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        testing_support::waitFor(screen->_completePatient(screen->inRoom().first()));
        QCOMPARE(dd::statusOf(m_db, QStringLiteral("in1")), models::QueueStatus::completed);
        // The stored status changes first and the page follows it, so the list is retried before
        // the counts are read.
        QTRY_VERIFY(screen->inRoom().isEmpty());
        QCOMPARE(screen->completedCount(), 1);
        QCOMPARE(ids(screen->recentlyCompleted()), QStringList { "in1" });
    }

    // Left open overnight, the page shows the new day's queue by itself.
    void followsTheNewDayAtMidnight()
    {
        dd::putEntry(m_db, QStringLiteral("late Late waiting queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("early Early waiting queue 1 p2 2026-03-11"));
        // Midnight is 100 milliseconds away on this clock when the page opens, so a wait measured
        // by it ends well within the five seconds QTRY_COMPARE allows by default.
        dd::setNow(QDateTime(dd::kDay, QTime(23, 59, 59, 900)));
        auto screen = open(m_db);
        QCOMPARE(ids(screen->waiting()), QStringList { "late" });
        // Only the clock moves on; nothing is written and nothing on the page is called. Both
        // entries exist from the start, so the change of list is due to the day alone.
        dd::setNow(QDateTime(dd::kDay.addDays(1), QTime(0, 0, 1)));
        QTRY_COMPARE(ids(screen->waiting()), QStringList { "early" });
    }

    void startVisitAddsThePatientWithTheDoctor()
    {
        dd::putPatient(m_db, QStringLiteral("p7"), QStringLiteral("Sara Omar"));
        screens::CurrentPatientActions actions;
        QString askedTitle;
        // Takes the place of the patient picker: it notes the title it was opened with and answers
        // with p7 each time, which later makes the second start a repeat.
        actions.pickPatient
            = [this, &askedTitle](QWidget*, QString title) -> QCoro::Task<std::optional<models::Patient>> {
            askedTitle = title;
            models::Patient p;
            p.id = QStringLiteral("p7");
            p.fullName = QStringLiteral("Sara Omar");
            p.patientNumber = QStringLiteral("P7");
            co_return p;
        };
        auto screen = open(m_db, actions);
        testing_support::waitFor(screen->_startVisitForAnyPatient());
        QCOMPARE(askedTitle, QStringLiteral("Start Visit"));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).patientId, QStringLiteral("p7"));
        QCOMPARE(m_opened.at(0).doctorId, QStringLiteral("dr-1"));
        // The id is checked before it is used, since the entry is read from the database by it
        // just below.
        QVERIFY(m_opened.at(0).queueEntryId);
        const cloud::ValueMap entry
            = testing_support::waitFor(m_db.doc(QStringLiteral("queue/") + *m_opened.at(0).queueEntryId).get()).data();
        // The new entry goes straight into the room under this doctor, without a time in the
        // waiting list.
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), models::QueueStatus::inProgress);
        QCOMPARE(entry.value(QStringLiteral("doctorId")).toString(), QStringLiteral("dr-1"));

        // The same patient again the same day: refused with the desk's text, nothing opened.
        testing_support::waitFor(screen->_startVisitForAnyPatient());
        QCOMPARE(m_opened.size(), 1);
        // The bar must exist before its text can be read.
        QVERIFY(widgets::MessageBar::current(screen.get()));
        QCOMPARE(widgets::MessageBar::current(screen.get())->text(), m_locale->strings().alreadyInQueue());
    }

    // The launcher opens the all-day workspace where it fits; in a small window the doctor's own patient in
    // the room, else asks for one under "New Visit".
    void launcherInASmallWindow()
    {
        dd::putEntry(m_db, QStringLiteral("in1 Other in_progress queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("in2 Mine in_progress queue 2 p2"));
        // The entry text of putEntry() has no place for a doctor, so the owner is written
        // afterwards. in1 stays without one.
        testing_support::waitFor(
            m_db.doc(QStringLiteral("queue/in2"))
                .update(cloud::ValueMap { { QStringLiteral("doctorId"), QStringLiteral("dr-1") } }));
        screens::CurrentPatientActions actions;
        int workspaces = 0;
        QStringList asked;
        actions.openWorkspace = [&workspaces] { ++workspaces; };
        // Answers as if the picker was closed without a choice, so asking for a patient must not
        // lead to an opened visit.
        actions.pickPatient = [&asked](QWidget*, QString title) -> QCoro::Task<std::optional<models::Patient>> {
            asked << title;
            co_return std::nullopt;
        };
        auto screen = open(m_db, actions);
        QTRY_COMPARE(screen->inRoom().size(), 2);
        // At the size set by open() the workspace fits, so the patients in the room are not looked
        // at.
        testing_support::waitFor(screen->_openWorkspace());
        QCOMPARE(workspaces, 1);
        QVERIFY(m_opened.isEmpty());

        // Now the workspace no longer fits. in1 comes first by position but belongs to nobody, so
        // the launcher has to pick in2, the doctor's own.
        screen->resize(700, 450);
        testing_support::waitFor(screen->_openWorkspace());
        QCOMPARE(workspaces, 1);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).queueEntryId, std::optional<QString>(QStringLiteral("in2")));

        for (const QString& id : { QStringLiteral("in1"), QStringLiteral("in2") })
            testing_support::waitFor(services::QueueService(m_db).updateStatus(id, models::QueueStatus::completed));
        // The launcher decides from the page's own list, so the room must be seen empty there
        // before it is used again.
        QTRY_VERIFY(screen->inRoom().isEmpty());
        testing_support::waitFor(screen->_openWorkspace());
        // One visit from the step before is still recorded; the unanswered question must not add a
        // second.
        QCOMPARE(asked, QStringList { QStringLiteral("New Visit") });
        QCOMPARE(m_opened.size(), 1);
    }

    void ownEntriesRule_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("doctors");
        QTest::addColumn<QStringList>("shown");
        const QStringList all { "mine", "theirs", "nobody" };
        // The filter needs all three at once: dental, more than one doctor and the role of doctor.
        // It then hides entries without an owner as well as the other doctor's. Each further row
        // takes one condition away and expects the full list.
        QTest::newRow("dental, two doctors, a doctor") << true << "doctor" << 2 << QStringList { "mine" };
        QTest::newRow("dental, two doctors, an administrator") << true << "admin" << 2 << all;
        QTest::newRow("dental, one doctor") << true << "doctor" << 1 << all;
        QTest::newRow("medical never filters") << false << "doctor" << 2 << all;
    }
    void ownEntriesRule()
    {
        QFETCH(bool, dental);
        QFETCH(QString, role);
        QFETCH(int, doctors);
        QFETCH(QStringList, shown);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        QList<models::QueueEntry> entries;
        // Builds the entries in the order of the full list above, mine, theirs, nobody, so the
        // comparison also shows that the order is kept.
        for (const QString& owner : { QStringLiteral("dr-1"), QStringLiteral("dr-2"), QString() }) {
            models::QueueEntry e;
            e.id = owner == QLatin1String("dr-1") ? "mine" : owner.isEmpty() ? "nobody" : "theirs";
            // An entry without an owner has no doctor id set at all, which is not the same as an
            // empty one.
            if (!owner.isEmpty())
                e.doctorId = owner;
            entries.append(e);
        }
        // The rule is called directly with the number of doctors as a plain value, so neither a
        // page nor stored accounts are needed.
        QCOMPARE(ids(CurrentPatientScreen::visibleTo(doctor(QStringLiteral("dr-1"), role), doctors, entries)), shown);
    }

    void summaryNote_data()
    {
        QTest::addColumn<QStringList>("noteItems");
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<QString>("patientNotes");
        QTest::addColumn<QString>("expected");
        // The item that is only a blank is left out and the others are joined by a comma: "Fever",
        // " ", "Cough" become "Fever, Cough". The diagnosis is ignored as long as one item has
        // text.
        QTest::newRow("note items first") << QStringList { "Fever", " ", "Cough" } << "Flu"
                                          << "old"
                                          << "Fever, Cough";
        // Items exist here, but none has text, so they count as missing. The diagnosis is used
        // with its blanks cut off.
        QTest::newRow("blank items fall back to the diagnosis") << QStringList { "  " } << " Flu "
                                                                << "old"
                                                                << "Flu";
        QTest::newRow("then the patient's notes") << QStringList {} << ""
                                                  << "  old  "
                                                  << "old";
        QTest::newRow("nothing at all") << QStringList {} << ""
                                        << ""
                                        << "";
    }
    void summaryNote()
    {
        QFETCH(QStringList, noteItems);
        QFETCH(QString, diagnosis);
        QFETCH(QString, patientNotes);
        QFETCH(QString, expected);
        models::Visit visit;
        // True for the blank-only row as well, so the fallback there depends on the text of the
        // items and not on this flag.
        visit.hasStructuredItems = !noteItems.isEmpty();
        QList<models::VisitItem> items;
        for (const QString& text : noteItems) {
            models::VisitItem item;
            item.type = models::VisitItemType::note;
            item.textContent = text;
            items.append(item);
        }
        // Added in each row, also where there are no note items. The expected texts never contain
        // it, which shows that only items of the note type are read.
        models::VisitItem medicine;
        medicine.type = models::VisitItemType::medicine;
        medicine.textContent = QStringLiteral("Paracetamol");
        items.append(medicine);
        visit.items = items;
        // An empty column leaves the diagnosis unset, and the patient's notes below are treated
        // the same way.
        if (!diagnosis.isEmpty())
            visit.diagnosis = diagnosis;
        models::Patient patient;
        if (!patientNotes.isEmpty())
            patient.notes = patientNotes;
        // No note at all comes back as an empty optional, turned into "" here so that it can be
        // compared with the last row.
        QCOMPARE(screens::CurrentPatientDetails::summaryNote(visit, patient).value_or(QString()), expected);
    }
};

ORVANE_TEST(CurrentPatientScreenTest)
#include "current_patient_screen_test.moc"
