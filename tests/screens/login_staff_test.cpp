/*
 * Runs the sign-in screen, the first-administrator dialog, the set-up screen's kind cards and the
 * switch to another clinic against a test clinic opened before each test and closed after it.
 * Sign-in tests fill the two fields, start the sign-in and wait until the screen is no longer
 * busy, then read the error box and a counter raised by the success callback. Dialog tests
 * register what to do with the next dialog before they open it. The cloud app, the stored
 * preferences and the exit hook reach beyond a single screen, so the order in which they are
 * changed matters.
 */
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/preference_store.h"
#include "screens/auth/first_admin_dialog.h"
#include "screens/auth/login_screen.h"
#include "screens/staff_clinic.h"
#include "screens/startup/restart_required_app.h"
#include "screens/startup/setup_screen.h"
#include "services/auth_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/readable_ink.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// An empty string stands for "no message bar", so a comparison with QString() checks that nothing
// was said. The anchor matters: the login screen and a dialog on top of it are asked separately.
QString messageBarText(QWidget* anchor)
{
    widgets::MessageBar* bar = widgets::MessageBar::current(anchor);
    return bar ? bar->text() : QString();
}

} // namespace

// Each test starts from a newly opened clinic, so accounts, and whether a first administrator
// exists, do not carry over. A test that needs an administrator makes one itself.
class LoginStaffTest : public QObject {
    Q_OBJECT
private:
    // The clinic's administrator exists and nobody is signed in.
    void adminSignedOut()
    {
        // The account is made first and the sign-out waited for, so a session from making it
        // cannot still be open when the login screen is built.
        m_clinic.makeAdmin();
        testing_support::waitFor(services::AuthService().signOut());
    }

    testing_support::StaffClinic m_clinic;

    const l10n::AppStrings& s() const { return m_clinic.strings(); }

private slots:
    void init() { m_clinic.open(); }
    void cleanup()
    {
        m_clinic.close();
        // The hook set by the switch-clinic test refers to a counter local to that test. Clearing
        // it here also covers a test that a failed check has ended early.
        screens::RestartRequiredApp::setExitForTesting({});
    }

    void fieldChecksAndFailureTexts()
    {
        adminSignedOut();
        // Raised by the screen's callback, so 0 means that nobody was let in and 1 that the
        // callback ran exactly once.
        int signedIn = 0;
        screens::LoginScreen login(*m_clinic.locale, [&](const models::AppUser&) { ++signedIn; });
        login.show();
        QCOMPARE(login.windowTitle().isEmpty(), true);
        // Both values break a rule of their own: no "@" in the address and only five characters in
        // the password. The two errors must appear together, not one after the other.
        login.emailField()->setText(QStringLiteral("no-at-sign"));
        login.passwordField()->setText(QStringLiteral("12345"));
        login.signIn();
        QCOMPARE(login.emailField()->errorText(), s().email());
        QCOMPARE(login.passwordField()->errorText(), s().password());
        // Checked without waiting: bad fields are refused before signIn() returns, so no sign-in
        // is left running.
        QVERIFY(!login.isBusy());

        login.emailField()->setText(QStringLiteral("admin@clinic.test"));
        // Six characters, so it passes the field check and is refused only as a wrong password.
        // That text goes to the error box and not under a field.
        login.passwordField()->setText(QStringLiteral("wrong1"));
        login.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isBusy(), testing_support::kPasswordHashWaitMs);
        QVERIFY(login.errorBox()->isVisible());
        QCOMPARE(login.errorBox()->text(), s().loginError());
        QCOMPARE(signedIn, 0);

        login.passwordField()->setText(QStringLiteral("secret1"));
        login.signIn();
        QTRY_COMPARE_WITH_TIMEOUT(signedIn, 1, testing_support::kPasswordHashWaitMs);
    }

    // From the keys alone: the screen opens with the typing in the e-mail, Tab leads to the password and Enter
    // signs in.
    void signInFromTheKeyboard()
    {
        adminSignedOut();
        int signedIn = 0;
        screens::LoginScreen login(*m_clinic.locale, [&](const models::AppUser&) { ++signedIn; });
        login.show();
        // Without an active window focusWidget() could be null, and the keys below would have
        // nowhere to go.
        QVERIFY(QTest::qWaitForWindowActive(&login));
        QCOMPARE(QApplication::focusWidget(), login.emailField()->edit());
        // The keys go to whichever widget has the focus, not to a field picked by the test, so a
        // wrong focus order makes the sign-in fail.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("admin@clinic.test"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), login.passwordField()->edit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(signedIn, 1, testing_support::kPasswordHashWaitMs);
    }

    // The clinic-kind cards of the set-up screen reached with Tab show a mark of their own, the chosen card too
    // (whose plain border would otherwise be all it shows).
    void setupKindCardsShowTheFocus()
    {
        // The set-up screen needs a callback that returns a task. This one starts an empty
        // coroutine that ends at once; the test looks only at the cards.
        screens::SetupScreen setup(*m_clinic.locale, [] { return []() -> QCoro::Task<void> { co_return; }(); });
        setup.resize(800, 700);
        setup.show();
        QVERIFY(QTest::qWaitForWindowActive(&setup));
        // Takes one pixel four pixels in from the card's left edge at half its height, mapped to
        // the window because the whole screen is grabbed. A contrast below 1.5 with the primary
        // colour means the mark is there.
        const auto marked = [&setup](QToolButton* card) {
            const QImage image = setup.grab().toImage();
            const QPoint at = card->mapTo(&setup, QPoint(4, card->height() / 2));
            return utils::contrastRatio(image.pixelColor(at), AppColors::primary) < 1.5;
        };
        QToolButton* medical = setup.kindButton(AppVertical::medical);
        QToolButton* dental = setup.kindButton(AppVertical::dental);
        // Each card takes a turn with the focus while the other must show no mark, so the chosen
        // card is tested both with and without it.
        for (QToolButton* card : { medical, dental }) {
            QToolButton* other = card == medical ? dental : medical;
            // The reason is given as Tab so that the card takes the focus as it would from the
            // keyboard.
            card->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(card->hasFocus());
            QVERIFY2(marked(card), qPrintable(card->objectName()));
            QVERIFY2(!marked(other), qPrintable(other->objectName()));
        }
    }

    // A clinic whose server cannot be reached (no server behind the address): the sign-in says so, not that
    // the password is wrong, in the person's language.
    void serverOutOfReachIsNotAWrongPassword_data()
    {
        // Two languages, so the text is shown to follow the person's choice and not a fixed
        // default.
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void serverOutOfReachIsNotAWrongPassword()
    {
        QFETCH(QString, language);
        // Copied before the apps are deleted, since the options are read from the app itself. Only
        // the database address changes; the rest stays as the clinic had it.
        cloud::CloudOptions options = cloud::CloudApp::find()->options();
        cloud::CloudApp::deleteAllApps();
        // A host that starts with a slash is taken by PostgreSQL clients as a folder holding a
        // local socket. With no such folder the connection fails straight away, without waiting on
        // a network.
        options.databaseUrl = QStringLiteral("postgresql:///clinic?host=") + QDir::tempPath()
            + QStringLiteral("/orvane-no-server-here");
        cloud::CloudApp::initializeApp(options);
        m_clinic.locale->setLocale(language);
        int signedIn = 0;
        screens::LoginScreen login(*m_clinic.locale, [&](const models::AppUser&) { ++signedIn; });
        login.show();
        login.emailField()->setText(QStringLiteral("admin@clinic.test"));
        login.passwordField()->setText(QStringLiteral("secret1"));
        login.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isBusy(), testing_support::kPasswordHashWaitMs);
        QVERIFY(login.errorBox()->isVisible());
        // Read from the catalogue of the row's language rather than through s(), so a screen that
        // ignored the language would be caught.
        QCOMPARE(login.errorBox()->text(), (*l10n::LocaleProvider::catalogueFor(language)).serverUnreachable());
        // Makes sure the two texts differ in this language; if they were the same, the comparison
        // above would prove nothing.
        QVERIFY(login.errorBox()->text() != (*l10n::LocaleProvider::catalogueFor(language)).loginError());
        QCOMPARE(signedIn, 0);
    }

    // The account and its password are still valid, but the user's entry is gone. The sign-in must
    // then fail with the same text as a wrong password, and the callback must not run.
    void accountWithoutUserDocumentCannotSignIn()
    {
        const auto admin = m_clinic.makeAdmin(/*signedIn=*/true);
        const services::AuthService auth;
        // Done while the administrator is still signed in; the sign-out comes after it.
        testing_support::waitFor(auth.removeUserAccess(admin.id));
        testing_support::waitFor(auth.signOut());
        int signedIn = 0;
        screens::LoginScreen login(*m_clinic.locale, [&](const models::AppUser&) { ++signedIn; });
        login.emailField()->setText(QStringLiteral("admin@clinic.test"));
        login.passwordField()->setText(QStringLiteral("secret1"));
        login.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isBusy(), testing_support::kPasswordHashWaitMs);
        // Only the text is compared: this screen is not shown, so isVisible() would be false for
        // the box in either case.
        QCOMPARE(login.errorBox()->text(), s().loginError());
        QCOMPARE(signedIn, 0);
    }

    // Follows the offer through one clinic's life: cancelled, refused for a short password,
    // accepted, and then closed to a second try.
    void firstAdministratorOpenThenClosed()
    {
        screens::LoginScreen login(*m_clinic.locale, [](const models::AppUser&) {});
        login.show();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        // Waited for, because the offer need not be there as soon as the window is.
        QTRY_VERIFY(login.firstAdminShown());
        auto* link = login.findChild<QPushButton*>(QStringLiteral("loginFirstAdmin"));
        QVERIFY(link);

        // Cancelled from the keys: the focus is back on the link.
        link->setFocus(Qt::TabFocusReason);
        // Registered before the key press that opens the dialog, so the handler is ready when it
        // appears.
        testing_support::onNextDialog<screens::FirstAdminDialog>([](screens::FirstAdminDialog* d) {
            QTRY_VERIFY(d->nameField()->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QTest::keyClick(link, Qt::Key_Space);
        // Asks the login window for its own focus widget, which it remembers even while another
        // window is active.
        QTRY_COMPARE(login.focusWidget(), static_cast<QWidget*>(link));

        // Too short a password does nothing visible.
        testing_support::onNextDialog<screens::FirstAdminDialog>([](screens::FirstAdminDialog* d) {
            // The name is blank in both tries and only the password changes, from five to six
            // characters. So the length alone holds the first create() back, and a blank name does
            // not stop the second.
            d->nameField()->setText(QStringLiteral(" "));
            d->emailField()->setText(QStringLiteral("first@clinic.test"));
            d->passwordField()->setText(QStringLiteral("12345"));
            d->create();
            QVERIFY(d->isVisible());
            d->passwordField()->setText(QStringLiteral("123456"));
            d->create();
        });
        QTest::keyClick(link, Qt::Key_Space);
        // The success text belongs to the login screen, because the dialog has closed by then.
        QCOMPARE(messageBarText(&login), s().firstAdminDone());
        QVERIFY(!login.firstAdminShown()); // the clinic has its first administrator: the offer goes at once
        // The new administrator signs in next: the typing goes to the e-mail, not back to the link.
        QTRY_COMPARE(login.focusWidget(), static_cast<QWidget*>(login.emailField()->edit()));

        testing_support::onNextDialog<screens::FirstAdminDialog>([](screens::FirstAdminDialog* d) {
            QVERIFY(d->nameField()->text().isEmpty()); // empty at every opening
            // Typing goes to the first field at once; Tab walks the fields, then the buttons.
            QTRY_VERIFY(d->nameField()->hasFocus());
            // The order checked is name, e-mail, password, Cancel, Create. Each key is sent to the
            // widget just found to have the focus.
            QTest::keyClick(d->nameField(), Qt::Key_Tab);
            QVERIFY(d->emailField()->hasFocus());
            QTest::keyClick(d->emailField(), Qt::Key_Tab);
            QVERIFY(d->passwordField()->hasFocus());
            QTest::keyClick(d->passwordField(), Qt::Key_Tab);
            QVERIFY(d->cancelButton()->hasFocus());
            QTest::keyClick(d->cancelButton(), Qt::Key_Tab);
            QVERIFY(d->createButton()->hasFocus());
            d->nameField()->setText(QStringLiteral("Second"));
            d->emailField()->setText(QStringLiteral("second@clinic.test"));
            d->passwordField()->setText(QStringLiteral("123456"));
            // All fields are valid this time, so the refusal can only come from the administrator
            // who already exists.
            d->create();
        });
        // A set-up opened before the first administrator was made (in another window) is refused.
        login.openFirstAdminDialog();
        QVERIFY(!login.firstAdminShown());
        QCOMPARE(messageBarText(&login), s().firstAdminClosed());
        QTRY_COMPARE(login.focusWidget(), static_cast<QWidget*>(login.emailField()->edit()));
    }

    // A database that refuses the set-up's writes ("permission-denied") closes it: the dialog stays open with
    // the closed text, the entry goes, and closing the dialog afterwards says nothing more.
    void firstAdministratorRefusedByDatabase()
    {
        screens::LoginScreen login(*m_clinic.locale, [](const models::AppUser&) {});
        login.show();
        QTRY_VERIFY(login.firstAdminShown());
        cloud::Database db = cloud::CloudApp::find()->database();
        // Set after the offer has appeared, and left on until the dialog is closed, so every write
        // of the attempt is refused.
        db.setSimulatedWriteFailure(QStringLiteral("permission-denied"));
        // What the dialog showed is noted here and checked after it has closed; a failed check
        // inside the handler would leave only the handler, not the test.
        bool stayedOpen = false;
        bool entryHidden = false;
        QString dialogBar;
        testing_support::onNextDialog<screens::FirstAdminDialog>([&](screens::FirstAdminDialog* d) {
            d->nameField()->setText(QStringLiteral("Admin"));
            d->emailField()->setText(QStringLiteral("a@clinic.test"));
            d->passwordField()->setText(QStringLiteral("123456"));
            d->create();
            // Busy right after create() shows that the request was sent and not stopped by a field
            // check.
            QVERIFY(d->createButton()->isBusy());
            QTRY_VERIFY_WITH_TIMEOUT(!d->createButton()->isBusy(), testing_support::kPasswordHashWaitMs);
            stayedOpen = d->isVisible();
            entryHidden = !login.firstAdminShown();
            dialogBar = messageBarText(d);
            // The handler has to close the dialog itself, as the refused create() leaves it open.
            d->reject();
        });
        login.openFirstAdminDialog();
        // Writes must work again before the registration at the end, which would otherwise fail
        // for the wrong reason.
        db.setSimulatedWriteFailure(std::nullopt);
        QVERIFY(stayedOpen);
        QVERIFY(entryHidden);
        QCOMPARE(dialogBar, s().firstAdminClosed());
        QCOMPARE(messageBarText(&login), QString());
        // The refused account was taken away again: its address is free once the set-up is allowed.
        const services::AuthService auth;
        // Uses the same address as the refused attempt: it could not be registered again if the
        // account had been left behind.
        QVERIFY(testing_support::waitFor(auth.registerFirstAdmin(
            QStringLiteral("Admin"), QStringLiteral("a@clinic.test"), QStringLiteral("123456"))));
    }

    void switchClinicForgetsLabClinicsAndConnection()
    {
        auto& preferences = platform::PreferenceStore::instance();
        // Sets up one lab clinic in each place that must be emptied: the list of codes, two
        // secrets whose keys end in the code, and a connection whose name ends in it.
        preferences.setStringList(QStringLiteral("lab_clinic_codes"), { QStringLiteral("LAB1") });
        testing_support::waitFor(m_clinic.fx.secrets->write(QStringLiteral("lab_email_LAB1"), QStringLiteral("x@lab")));
        testing_support::waitFor(m_clinic.fx.secrets->write(QStringLiteral("lab_password_LAB1"), QStringLiteral("pw")));
        cloud::CloudOptions lab;
        lab.projectId = QStringLiteral("lab-one");
        lab.apiKey = QStringLiteral("k");
        lab.appId = QStringLiteral("a");
        cloud::CloudApp::initializeApp(lab, QStringLiteral("lab_clinic_LAB1"));
        int exits = 0;
        // Counts exits instead of letting the test process end. It is set before switchClinic(),
        // which leads to the restart dialog.
        screens::RestartRequiredApp::setExitForTesting([&] { ++exits; });

        screens::LoginScreen login(*m_clinic.locale, [](const models::AppUser&) {});
        login.show();
        testing_support::onNextDialog<widgets::ConfirmDialog>(
            [](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        login.switchClinic();
        // Waited for: the dialog appears only some time after the switch is confirmed.
        QTRY_VERIFY(login.findChild<QDialog*>(QStringLiteral("restartDialog")));
        // A missing list would turn into "?" and fail, so the list must still be stored and be
        // empty.
        QCOMPARE(
            preferences.getStringList(QStringLiteral("lab_clinic_codes")).value_or(QStringList { "?" }), QStringList());
        QVERIFY(!testing_support::waitFor(m_clinic.fx.secrets->read(QStringLiteral("lab_email_LAB1"))));
        QVERIFY(!testing_support::waitFor(m_clinic.fx.secrets->read(QStringLiteral("lab_password_LAB1"))));
        QVERIFY(!cloud::CloudApp::find(QStringLiteral("lab_clinic_LAB1")));
        QVERIFY(!testing_support::waitFor(services::TenantService::loadSaved()));
        login.findChild<QPushButton*>(QStringLiteral("restartDialogClose"))->click();
        // One click on the dialog's button must ask for exactly one exit.
        QCOMPARE(exits, 1);
    }
};

ORVANE_TEST(LoginStaffTest)
#include "login_staff_test.moc"
