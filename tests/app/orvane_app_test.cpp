/*
 * Runs the app's main window, and once the waiting-room display, against a faked clinic, from
 * start to sign-in and through the moments when a user's access changes. startWithFrontDesk()
 * connects the clinic, starts the window and creates an account with its staff record; signIn()
 * then takes that account through the sign-in screen to the shell. Tests change the record in the
 * cloud database and wait for the window to react by itself. The cloud apps, the splash switch and
 * the stored text size outlive a test, so each is put back before the next one.
 */
#include "app/app_start.h"
#include "app/orvane_app.h"
#include "app/root_window.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/user_directory.h"
#include "platform/storage/preference_store.h"
#include "screens/auth/login_screen.h"
#include "screens/display/queue_display_app.h"
#include "screens/shell/shell_screen.h"
#include "screens/staff/staff_list_model.h"
#include "screens/staff/staff_screen.h"
#include "screens/startup/splash_screen.h"
#include "services/clinic_directory_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <memory>

using testing_support::clinicConfig;
using testing_support::jsonAnswer;
using testing_support::jsonBytes;

class OrvaneAppTest : public QObject {
    Q_OBJECT
private:
    testing_support::ClinicDirectoryFixture m_fx;

    // The clinic connected and its main window started without the splash, with the front desk's account
    // made as the staff screen makes it (on a helper app of the clinic): its staff record.
    cloud::DocumentRef startWithFrontDesk(app::RootWindow& window, l10n::LocaleProvider& locale, const QString& email,
                                          const QString& role = QStringLiteral("receptionist"))
    {
        // The clinic's answer has to be in place before connect() asks for it.
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"),
            jsonAnswer(clinicConfig(QStringLiteral("Access Clinic"), QStringLiteral("access"))));
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("ACCS"), AppVertical::medical));
        services::TenantService::resetProcessState();
        // The switch is static and this helper doesn't turn it back on, so a test calling it needs
        // the scope guard that restores it.
        app::OrvaneApp::setSplashEnabled(false);
        window.resize(1280, 800);
        window.show();
        testing_support::waitFor(app::AppStart::_startMainApp(&window, &locale));
        // The options are copied from the default app, which exists once the window has started,
        // so this has to follow _startMainApp. The account is made on a second app so that the
        // sign-in state of the window's own app is not touched.
        cloud::CloudApp& office
            = cloud::CloudApp::initializeApp(cloud::CloudApp::find()->options(), QStringLiteral("office"));
        const cloud::User front = testing_support::waitFor(
            office.directory().createUserWithEmailAndPassword(email, QStringLiteral("secret1")));
        // The staff record is filed under the account's uid, which is how the two belong together.
        // It is returned as a reference of the helper app, so removing it later looks to the
        // window like a change made elsewhere.
        const cloud::DocumentRef record = office.database().collection(QStringLiteral("users")).doc(front.uid);
        testing_support::waitFor(
            record.set({ { "email", email }, { "role", role }, { "displayName", "Front" } }));
        return record;
    }

    // Signs the front desk in from the sign-in screen; whether the shell came.
    static bool signIn(app::OrvaneApp* root, const QString& email)
    {
        // Returns false instead of using QVERIFY, which leaves its function by a plain return and
        // so can't be used in one that returns a bool. Callers wrap the call in QVERIFY
        // themselves.
        if (!QTest::qWaitFor([root] { return root->home() == app::OrvaneApp::Home::SignIn; }, 30000))
            return false;
        auto* login = qobject_cast<screens::LoginScreen*>(root->homeView());
        if (!login)
            return false;
        login->emailField()->setText(email);
        // Must stay the same as the password startWithFrontDesk() creates the account with.
        login->passwordField()->setText(QStringLiteral("secret1"));
        login->signIn();
        return QTest::qWaitFor([root] { return root->home() == app::OrvaneApp::Home::Shell; }, 30000);
    }

private slots:
    // Apps are deleted both before and after a test. One left over would bring its signed-in user
    // into the next test, and the "office" app would already exist when the helper makes it again.
    void init()
    {
        m_fx.reset();
        cloud::CloudApp::deleteAllApps();
    }
    void cleanup() { cloud::CloudApp::deleteAllApps(); }

    // The splash runs its full length, then the sign-in screen; only then is the update manifest read, and a
    // newer version is announced once over the root, remembered before the dialog shows.
    void splashEndsWithTheUpdateNotice()
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"),
                                 jsonAnswer(clinicConfig(QStringLiteral("Notice Clinic"), QStringLiteral("notice"))));
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("NOTE"), AppVertical::medical));
        services::TenantService::resetProcessState();
        // The notice comes only for a version above the program's own, so 1.3.0 has to stay ahead
        // of it.
        const QJsonObject entry{{QStringLiteral("version"), QStringLiteral("1.3.0")},
                                {QStringLiteral("url"), QStringLiteral("https://downloads.example/orvane.exe")}};
        m_fx.medical.setResponse(QStringLiteral("/update.json"),
                                 {200, {{"Content-Type", "application/json"}}, jsonBytes({{QStringLiteral("windows"), entry}})});

        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        app::RootWindow window;
        window.resize(1280, 800);
        window.show();
        // Started before the main app, so the time compared below covers the whole splash and
        // can't come out short because the clock began late.
        QElapsedTimer sinceStart;
        sinceStart.start();
        testing_support::waitFor(app::AppStart::_startMainApp(&window, &locale));
        auto* root = qobject_cast<app::OrvaneApp*>(window.rootView());
        QVERIFY(root);
        QCOMPARE(root->home(), app::OrvaneApp::Home::Splash);
        // The silent sign-in finds nobody within moments; the splash runs on all the same, to its full length.
        QTRY_VERIFY(!root->checkingSavedLogin());
        QVERIFY(!root->signedInUser());
        QCOMPARE(root->home(), app::OrvaneApp::Home::Splash);
        // Checked while the splash is still up, which gives the single request counted further
        // down its meaning: it was made after the sign-in screen came.
        QVERIFY(m_fx.medical.requestsTo(QStringLiteral("/update.json")).isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(root->home(), app::OrvaneApp::Home::SignIn, 30000);
        QVERIFY(sinceStart.elapsed() >= screens::SplashScreen::kDurationMs);
        QVERIFY(qobject_cast<screens::LoginScreen*>(root->homeView()));
        widgets::UpdateDialog* dialog = nullptr;
        // The assignment inside the condition repeats on each try, so dialog points to the one
        // found last when the wait ends.
        QTRY_VERIFY((dialog = root->findChild<widgets::UpdateDialog*>()) && dialog->isVisible());
        QCOMPARE(platform::PreferenceStore::instance().getString(QStringLiteral("update_notice_announced_version")),
                 std::optional<QString>(QStringLiteral("1.3.0")));
        QCOMPARE(m_fx.medical.requestsTo(QStringLiteral("/update.json")).size(), 1);
        dialog->laterButton()->click();
        QTRY_VERIFY(!root->findChild<widgets::UpdateDialog*>());
    }

    // A user whose access the administrator takes away while her window runs is at the sign-in screen
    // within seconds, told why, with nothing of the clinic left on screen.
    void aUserWhoseAccessEndsIsSignedOut()
    {
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        app::RootWindow window;
        // Runs at the end of the test even when a failed QVERIFY returns early, so the splash is
        // back for the tests that need it.
        const auto splashBack = qScopeGuard([] { app::OrvaneApp::setSplashEnabled(true); });
        const cloud::DocumentRef record = startWithFrontDesk(window, locale, QStringLiteral("front@clinic.example"));
        auto* root = qobject_cast<app::OrvaneApp*>(window.rootView());
        QVERIFY(root);
        QVERIFY(signIn(root, QStringLiteral("front@clinic.example")));

        // The window is not told anything; it has to notice the removal through its own listening
        // to the record. The wait after it allows 10 seconds.
        testing_support::waitFor(record.remove());
        QTRY_COMPARE_WITH_TIMEOUT(root->home(), app::OrvaneApp::Home::SignIn, 10000);
        QVERIFY(qobject_cast<screens::LoginScreen*>(root->homeView()));
        QVERIFY(!root->signedInUser());
        // The message is looked for on the new sign-in screen, since the shell that stood there
        // before is gone.
        const widgets::MessageBar* bar = widgets::MessageBar::current(root->homeView());
        QVERIFY(bar);
        QCOMPARE(bar->text(), locale.strings().accessRemovedSignedOut());
    }

    // An administrator taking her own restored record from the staff page stays signed in, as the record and on
    // the same page: the removal of the record she was set up with does not read as her access ending.
    void takingHerOwnRestoredRecordKeepsHerSignedIn()
    {
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        app::RootWindow window;
        const auto splashBack = qScopeGuard([] { app::OrvaneApp::setSplashEnabled(true); });
        const QString email = QStringLiteral("owner@clinic.example");
        const cloud::DocumentRef setUp = startWithFrontDesk(window, locale, email, QStringLiteral("admin"));
        auto* root = qobject_cast<app::OrvaneApp*>(window.rootView());
        QVERIFY(root);
        QVERIFY(signIn(root, email));
        const cloud::DocumentRef restored
            = cloud::CloudApp::find()->database().collection(QStringLiteral("users")).doc(QStringLiteral("restored-owner"));
        testing_support::waitFor(restored.set(
            { { "email", email.toUpper() }, { "role", "admin" }, { "displayName", "Dr Owner" } }));
        qobject_cast<screens::ShellScreen*>(root->homeView())->_open(screens::ShellPage::staff);
        // A QPointer turns null if the page is destroyed while the test waits, so a rebuilt window
        // can't leave it dangling.
        QPointer<screens::StaffScreen> staff;
        QTRY_VERIFY_WITH_TIMEOUT((staff = root->findChild<screens::StaffScreen*>()) && !staff->isLoading(), 10000);
        const int row = staff->model()->rowOf(restored.id());
        QVERIFY(row >= 0);
        // Taken as a copy, because the list behind the model changes while the login is being
        // given.
        const models::AppUser record = staff->model()->userAt(row);

        bool setUpGone = false;
        bool settled = false;
        // The listener first reports the record as it stands, which is skipped, and then its
        // removal. It refers to the two flags above, so it is declared after them and thereby
        // destroyed before them.
        const std::unique_ptr<cloud::Listener> removal = setUp.listen(
            [&](const cloud::DocumentSnapshot& snapshot) {
                if (snapshot.exists() || setUpGone)
                    return;
                setUpGone = true;
                // After whatever the window's own listeners of the record queued on hearing it.
                QTimer::singleShot(0, [&settled] { settled = true; });
            },
            [](const cloud::CloudError&) {});
        // Has to be set up before the dialog is opened, so that something is there to confirm it
        // as soon as it shows.
        testing_support::onNextDialog<widgets::ConfirmDialog>(
            [](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        staff->openGiveLoginDialog(record);
        QTRY_VERIFY_WITH_TIMEOUT(settled, 10000);
        // Checked only once the old record's removal has been heard, for that is the moment a
        // wrong sign-out would happen. The user and the cloud account must both carry the restored
        // record's id by now.
        QCOMPARE(root->home(), app::OrvaneApp::Home::Shell);
        QVERIFY(root->signedInUser());
        QCOMPARE(root->signedInUser()->id, restored.id());
        QCOMPARE(cloud::CloudApp::find()->directory().currentUser()->uid, restored.id());
        auto* shell = qobject_cast<screens::ShellScreen*>(root->homeView());
        QVERIFY(shell);
        QCOMPARE(shell->selected(), screens::ShellPage::staff);
        QVERIFY(!widgets::MessageBar::current(root->homeView()));

        // The window follows the record now: its removal ends her access.
        testing_support::waitFor(restored.remove());
        QTRY_COMPARE_WITH_TIMEOUT(root->home(), app::OrvaneApp::Home::SignIn, 10000);
        QCOMPARE(widgets::MessageBar::current(root->homeView())->text(), locale.strings().accessRemovedSignedOut());
    }

    // A text size chosen from the keys in the settings makes the window build everything again: the focus is on
    // the same chip in the fresh page, not lost.
    void aTextSizeChosenFromTheKeysKeepsTheFocus()
    {
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        app::RootWindow window;
        const auto splashBack = qScopeGuard([] { app::OrvaneApp::setSplashEnabled(true); });
        startWithFrontDesk(window, locale, QStringLiteral("sizes@clinic.example"));
        auto* root = qobject_cast<app::OrvaneApp*>(window.rootView());
        QVERIFY(root);
        QVERIFY(signIn(root, QStringLiteral("sizes@clinic.example")));
        auto* shell = qobject_cast<screens::ShellScreen*>(root->homeView());
        QVERIFY(shell);
        shell->_open(screens::ShellPage::settings);
        // The chip is found by its object name, as the rebuild replaces the widget and only the
        // name carries over to the new one.
        const QString name = QStringLiteral("settings-text-scale-1.15");
        QPointer<QPushButton> chip;
        QTRY_VERIFY_WITH_TIMEOUT((chip = root->findChild<QPushButton*>(name)) && chip->isVisible(), 10000);
        chip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(chip->hasFocus());
        QTest::keyClick(chip, Qt::Key_Space);
        // The QPointer turns null when the old chip is deleted, which proves that the page was
        // really rebuilt. Only then does a focused widget of the same name count as the new chip.
        QTRY_VERIFY_WITH_TIMEOUT(
            !chip && QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name, 10000);
        auto* again = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(again && again->isChecked() && root->isAncestorOf(again));
        // Back to the plain size for the tests after this one.
        QPointer<QPushButton> plain = root->findChild<QPushButton*>(QStringLiteral("settings-text-scale-1"));
        QVERIFY(plain);
        // This rebuilds the page again, and waiting for the chip to vanish makes sure that it is
        // finished before the test ends.
        plain->click();
        QTRY_VERIFY_WITH_TIMEOUT(!plain, 10000);
    }

    // The waiting-room display, a window of its own, does the same for its user.
    void aDisplayWindowWhoseUserLosesAccessAsksForTheSignIn()
    {
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        app::RootWindow window;
        const auto splashBack = qScopeGuard([] { app::OrvaneApp::setSplashEnabled(true); });
        const cloud::DocumentRef record = startWithFrontDesk(window, locale, QStringLiteral("display@clinic.example"));
        // Signs in on the default app directly, without the main window's sign-in screen, because
        // the display takes its user from that app.
        testing_support::waitFor(cloud::CloudApp::find()->directory().signInWithEmailAndPassword(
            QStringLiteral("display@clinic.example"), QStringLiteral("secret1")));

        app::RootWindow display;
        display.setRootView(app::OrvaneApp::makeSecondaryWindowView(app::WindowKind::QueueDisplay, QString(), locale));
        display.resize(1280, 800);
        display.show();
        QTRY_VERIFY_WITH_TIMEOUT(display.findChild<screens::QueueDisplayApp*>(), 10000);

        testing_support::waitFor(record.remove());
        screens::LoginScreen* login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = display.findChild<screens::LoginScreen*>()) && login->isVisible(), 10000);
        // The login screen appearing is not enough: the queue must be gone from the window too, so
        // that no patient data stays on a public screen.
        QTRY_VERIFY(!display.findChild<screens::QueueDisplayApp*>());
        const widgets::MessageBar* bar = widgets::MessageBar::current(login);
        QVERIFY(bar);
        QCOMPARE(bar->text(), locale.strings().accessRemovedSignedOut());
        // The sign-out reaches the cloud app itself, not just this window's view, and may finish a
        // little after the screen has changed.
        QTRY_VERIFY(!cloud::CloudApp::find()->directory().currentUser());
    }
};

ORVANE_TEST(OrvaneAppTest)
#include "orvane_app_test.moc"
