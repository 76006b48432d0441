/*
 * Drives the patients page through its own widgets: typing a search, clicking rows, opening and
 * closing records, retrying a failed read and adding a patient. Each test gets a freshly opened
 * clinic and locale from init(), builds the page with makeScreen(), waits on settled(), and then
 * checks the controller, the model and the visible names. The page is a local of the test, so it
 * is gone before cleanup() drops the locale and the clinic it was built on.
 */
#include "patient_screens_clinic.h"
#include "platform/system/url_opener.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/patients/patient_form.h"
#include "screens/patients/patients_screen.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"

#include <QPointer>
#include "widgets/patients/portal_credentials_prompt.h"
#include "widgets/text_field.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using screens::PatientsScreen;
using widgets::PatientListController;
namespace ts = testing_support;

class PatientsScreenTest : public QObject {
    Q_OBJECT
    ts::PatientScreensClinic m_clinic;
    // Held by pointer so that init() can make a new one for each test and cleanup() can destroy it
    // before the clinic closes.
    std::unique_ptr<l10n::LocaleProvider> m_locale;

    // Needs init() to have run, since it dereferences m_locale. The caller owns the page. It is
    // shown here because isVisible() on its children is false while the window is hidden, and
    // clicks need laid-out rows.
    std::unique_ptr<PatientsScreen> makeScreen()
    {
        models::AppUser user;
        user.role = QStringLiteral("receptionist");
        auto screen = std::make_unique<PatientsScreen>(user, *m_locale, [] {}, nullptr,
                                                       services::PatientService(m_clinic.db));
        screen->resize(900, 700);
        screen->show();
        return screen;
    }
    // The pending refresh matters as much as the two loading flags: during the pause after a key
    // press no read is running yet, and without that flag a wait would pass at once on the old
    // list.
    static bool settled(const PatientsScreen& screen)
    {
        const PatientListController* c = screen.controller();
        return !c->isLoading() && !c->isLoadingMore() && !c->isRefreshPending();
    }
    // Relies on the "more" row being the last in the model. A failed check here returns from this
    // helper only, so callers go on and check the outcome themselves.
    static void pressMoreRow(PatientsScreen& screen)
    {
        const widgets::PatientListModel* model = screen.controller()->model();
        QVERIFY(model->hasMoreRow());
        ts::PatientScreensClinic::clickRow(screen.listView(), model->rowCount() - 1);
    }

private slots:
    void init()
    {
        m_clinic.open();
        m_locale = std::make_unique<l10n::LocaleProvider>();
        m_locale->setLocale(QStringLiteral("en"));
        // Takes the place of the system opener, so a link followed during a test starts no outside
        // program and still counts as opened.
        platform::UrlOpener::setHandlerForTesting([](const QUrl&) { return true; });
    }
    void cleanup()
    {
        platform::UrlOpener::setHandlerForTesting({});
        m_locale.reset();
        m_clinic.close();
    }

    void pagesAndMoreResultsEndWhereTheClinicEnds()
    {
        m_clinic.addNumbered(QStringLiteral("Patient"), 50);
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        const widgets::PatientListModel* model = screen->controller()->model();
        QCOMPARE(model->patients().size(), 50);
        // Exactly 50: the full page offers more once, and the empty page after it takes the row away.
        pressMoreRow(*screen);
        QTRY_VERIFY(settled(*screen));
        QCOMPARE(model->patients().size(), 50);
        QVERIFY(!model->hasMoreRow());

        // One letter answers the first page; 50 >= 10 offers more, which asks for 70 and ends there.
        QTest::keyClicks(screen->searchField(), QStringLiteral("P"));
        QTRY_VERIFY(settled(*screen));
        QCOMPARE(model->patients().size(), 50);
        pressMoreRow(*screen);
        QTRY_VERIFY(settled(*screen));
        // limit() is the number asked for, not the number received. With 50 answers to a limit of
        // 70 there is nothing left to fetch, so the "more" row goes.
        QCOMPARE(screen->controller()->limit(), 70);
        QCOMPARE(model->patients().size(), 50);
        QVERIFY(!model->hasMoreRow());
    }

    void clearingAsksAtOnceAndTypingWaits()
    {
        m_clinic.add(QStringLiteral("Alpha Bravo"), QStringLiteral("7501234567"));
        m_clinic.add(QStringLiteral("Zana Omer"), QStringLiteral("7512223333"));
        QElapsedTimer sinceLastKey;
        // Minus one means no read has been seen yet, so only the delay of the first one is kept.
        qint64 askedAfterMs = -1;
        int asked = 0;
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        PatientListController* controller = screen->controller();
        // Connected after the first load has settled, so that load is not counted. The signal also
        // reports other changes, hence the isLoading() test. One load may signal more than once,
        // so asked is only compared before and after the clear, never with an exact number.
        connect(controller, &PatientListController::stateChanged, this, [&] {
            if (!controller->isLoading())
                return;
            ++asked;
            if (askedAfterMs < 0)
                askedAfterMs = sinceLastKey.elapsed();
        });
        // Started before typing so that elapsed() is valid even if a read begins between two keys.
        // Such an early read would record a delay near zero and fail the check below.
        sinceLastKey.start();
        QTest::keyClicks(screen->searchField(), QStringLiteral("qqq"));
        // Restarted after the third key, because the pause counts from the last key press, not the
        // first.
        sinceLastKey.start();
        QVERIFY(controller->isRefreshPending());
        QTRY_VERIFY(settled(*screen));
        QVERIFY(screen->showsEmptyView());
        // Asked once the typing paused (a timer may end up to 5% early), however late a busy machine asked.
        QVERIFY2(
            askedAfterMs >= PatientListController::kDebounceMs * 9 / 10, qPrintable(QString::number(askedAfterMs)));

        QAction* clear = screen->findChild<QAction*>(QStringLiteral("patientsSearchClear"));
        QVERIFY(clear && clear->isVisible());
        // The search for qqq has already raised asked, so the clear is judged by the increase from
        // here.
        const int askedBeforeClear = asked;
        clear->trigger();
        // At once, not after the typing pause (a small answer may even be in before trigger() returns).
        QVERIFY(!controller->isRefreshPending());
        QVERIFY(asked > askedBeforeClear);
        // Retried, because the answer may arrive after trigger() returns. The parentheses around
        // the list keep the macro from taking the comma inside the braces as the end of an
        // argument.
        QTRY_COMPARE(ts::PatientScreensClinic::shownNames(screen->listView()->model()),
            (QStringList { QStringLiteral("Alpha Bravo"), QStringLiteral("Zana Omer") }));
        QVERIFY(!clear->isVisible());
    }

    // A list that could not be read says why, and its retry reads again: a server out of reach is told as
    // such (a cut on a list this computer never read), any other failure as the general one.
    void aFailedListSaysWhyAndRetries_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("server out of reach") << QStringLiteral("unavailable") << true;
        QTest::newRow("other failure") << QStringLiteral("internal") << false;
    }
    void aFailedListSaysWhyAndRetries()
    {
        QFETCH(QString, code);
        QFETCH(bool, unreachable);
        m_clinic.add(QStringLiteral("Alpha Bravo"), QStringLiteral("7501234567"));
        // Set after the patient is written and before the page exists, so the failure meets the
        // page's very first read.
        m_clinic.db.setSimulatedReadFailure(QStringLiteral("patients"), code);
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        // settled() is true after a failed read as well, so the failure has to be checked on its
        // own.
        QVERIFY(screen->showsFailure());
        auto* text = screen->findChild<QLabel*>(QStringLiteral("loadFailedText"));
        QVERIFY(text && text->isVisible());
        const l10n::AppStrings& strings = m_locale->strings();
        QCOMPARE(text->text(), unreachable ? strings.serverUnreachable() : strings.somethingWentWrong());

        // Lifts the failure; with it still in place the retry would fail like the first read.
        m_clinic.db.setSimulatedReadFailure(QStringLiteral("patients"), std::nullopt);
        auto* retry = screen->findChild<QPushButton*>(QStringLiteral("retryButton"));
        QVERIFY(retry && retry->isVisible());
        retry->click();
        QTRY_VERIFY(settled(*screen));
        QVERIFY(!screen->showsFailure());
        QCOMPARE(ts::PatientScreensClinic::shownNames(screen->listView()->model()), QStringList{QStringLiteral("Alpha Bravo")});
    }

    void cardOpensTheRecordAndItsCloseReadsAgain()
    {
        m_clinic.add(QStringLiteral("Alpha Bravo"), QStringLiteral("7501234567"));
        const models::Patient leaving = m_clinic.add(QStringLiteral("Zana Omer"), QStringLiteral("7512223333"));
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        QSignalSpy opened(screen.get(), &PatientsScreen::openRecordRequested);
        // The list is in name order, so row 0 is Alpha Bravo and row 1 is Zana Omer, the patient
        // kept in leaving.
        ts::PatientScreensClinic::clickRow(screen->listView(), 1);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().value<models::Patient>().id, leaving.id);

        // The page only signals that a record is wanted. The test then acts as the receiver and
        // pushes a plain widget, which is enough to check how the page covers and uncovers its
        // list.
        auto* record = new QWidget;
        screen->pushRecord(record);
        QVERIFY(record->isVisible());
        // Removed from the record: the list no longer shows it once the record closes.
        ts::waitFor(m_clinic.db.doc(QStringLiteral("patients/") + leaving.id).remove());
        // Deleting the widget is how the record closes here. The page has to notice that, show its
        // list again and read it anew, or the removed patient would still be listed.
        delete record;
        QTRY_VERIFY(settled(*screen));
        QVERIFY(screen->listView()->isVisible());
        QCOMPARE(ts::PatientScreensClinic::shownNames(screen->listView()->model()), QStringList{QStringLiteral("Alpha Bravo")});
    }

    // The shell drops the page while a record is open on it (the user picks another page).
    void pageClosedWithItsRecordOpen()
    {
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        // A QPointer turns null when its widget is destroyed, so the last check proves that the
        // page took the open record with it.
        QPointer<QWidget> record = new QWidget;
        screen->pushRecord(record);
        screen.reset();
        QVERIFY(record.isNull());
    }

    // A second record handed over while one is open replaces it, and the first one's going leaves the
    // second on screen.
    void aReplacedRecordLeavesTheNewOneShown()
    {
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        QPointer<QWidget> first = new QWidget;
        screen->pushRecord(first);
        auto* second = new QWidget;
        screen->pushRecord(second);
        // Retried, so the first record may be deleted later from the event loop. The checks after
        // it then run once its destruction has been handled, when a mistaken clean-up would have
        // cleared the second record or brought the list back.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(screen->record(), second);
        QVERIFY(second->isVisible());
        QVERIFY(!screen->listView()->isVisible());
    }

    void registeredPatientIsListedAfterTheAdd()
    {
        m_clinic.add(QStringLiteral("Zana Omer"), QStringLiteral("7512223333"));
        auto screen = makeScreen();
        QTRY_VERIFY(settled(*screen));
        // Both handlers are set up before the button is clicked, since the click may not return
        // until the dialogs are done. The prompt comes second but is awaited from the start, so it
        // gets the longer allowance: 3000 polls 10 ms apart, about 30 seconds.
        ts::onNextDialog<widgets::PortalCredentialsPrompt>(
            [](widgets::PortalCredentialsPrompt* prompt) { prompt->closeButton()->click(); }, ts::kPromptAttempts);
        ts::onNextDialog<screens::AddPatientDialog>([](screens::AddPatientDialog* dialog) {
            QTest::keyClicks(dialog->form()->nameField()->edit(), QStringLiteral("Bahoz Ali"));
            QTest::keyClicks(dialog->form()->phoneField()->edit(), QStringLiteral("07704445555"));
            dialog->actionButton()->click();
        });
        screen->addButton()->click();
        // The size is part of the condition because settled() is already true before the page
        // starts to read again. Waiting on it alone could pass with one patient listed.
        QTRY_VERIFY_WITH_TIMEOUT(settled(*screen) && screen->controller()->model()->patients().size() == 2,
                                 ts::kPasswordHashWaitMs);
        QCOMPARE(ts::PatientScreensClinic::shownNames(screen->listView()->model()),
                 (QStringList{QStringLiteral("Bahoz Ali"), QStringLiteral("Zana Omer")}));
    }
};

ORVANE_TEST(PatientsScreenTest)
#include "patients_screen_test.moc"
