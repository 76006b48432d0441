#include "app/app_start.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/preference_store.h"
#include "screens/auth/first_admin_dialog.h"
#include "screens/auth/login_screen.h"
#include "screens/staff/create_staff_dialog.h"
#include "screens/staff/staff_password_dialog.h"
#include "screens/staff/staff_screen.h"
#include "services/auth_service.h"
#include "services/clinic_directory_fixture.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using testing_support::clinicConfig;
using testing_support::jsonAnswer;

namespace {

// Runs action on the next shown dialog of type T (dialogs here are modal and opened with exec()).
template <typename T>
void onNextDialog(std::function<void(T*)> action, int attempts = 200)
{
    QTimer::singleShot(10, [action, attempts] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
                action(dialog);
                return;
            }
        }
        if (attempts > 0)
            onNextDialog<T>(action, attempts - 1);
    });
}

QString messageBarText(QWidget* anchor)
{
    widgets::MessageBar* bar = widgets::MessageBar::current(anchor);
    return bar ? bar->text() : QString();
}

} // namespace

class LoginStaffTest : public QObject {
    Q_OBJECT
private:
    testing_support::ClinicDirectoryFixture m_fx;
    l10n::LocaleProvider* m_locale = nullptr;
    int m_project = 0;

    const l10n::AppStrings& s() const { return m_locale->strings(); }

    models::AppUser makeAdmin()
    {
        const services::AuthService auth;
        auto admin = testing_support::waitFor(
            auth.registerFirstAdmin(QStringLiteral("Dr Admin"), QStringLiteral("admin@clinic.test"), QStringLiteral("secret1")));
        return *admin;
    }

private slots:
    void init()
    {
        m_fx.reset();
        cloud::CloudApp::deleteAllApps();
        const QString project = QStringLiteral("login-staff-%1").arg(++m_project);
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("Cedar Clinic"), project)));
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("CEDAR"), AppVertical::medical));
        QVERIFY(app::AppStart::_ensureFirebase(testing_support::waitFor(services::TenantService::loadSaved())));
        m_locale = new l10n::LocaleProvider;
        m_locale->setLocale(QStringLiteral("en"));
    }
    void cleanup()
    {
        delete m_locale;
        cloud::CloudApp::deleteAllApps();
        screens::LoginScreen::setExitForTesting({});
    }

    void fieldChecksAndFailureTexts()
    {
        makeAdmin();
        const services::AuthService auth;
        testing_support::waitFor(auth.signOut());
        int signedIn = 0;
        screens::LoginScreen login(*m_locale, [&](const models::AppUser&) { ++signedIn; });
        login.show();
        QCOMPARE(login.windowTitle().isEmpty(), true);
        login.emailField()->setText(QStringLiteral("no-at-sign"));
        login.passwordField()->setText(QStringLiteral("12345"));
        login.signIn();
        QCOMPARE(login.emailField()->errorText(), s().email());
        QCOMPARE(login.passwordField()->errorText(), s().password());
        QVERIFY(!login.isBusy());

        login.emailField()->setText(QStringLiteral("admin@clinic.test"));
        login.passwordField()->setText(QStringLiteral("wrong1"));
        login.signIn();
        QTRY_VERIFY(!login.isBusy());
        QVERIFY(login.errorBox()->isVisible());
        QCOMPARE(login.errorBox()->text(), s().loginError());
        QCOMPARE(signedIn, 0);

        login.passwordField()->setText(QStringLiteral("secret1"));
        login.signIn();
        QTRY_COMPARE(signedIn, 1);
    }

    void accountWithoutUserDocumentCannotSignIn()
    {
        const auto admin = makeAdmin();
        const services::AuthService auth;
        testing_support::waitFor(auth.removeUserAccess(admin.id));
        testing_support::waitFor(auth.signOut());
        int signedIn = 0;
        screens::LoginScreen login(*m_locale, [&](const models::AppUser&) { ++signedIn; });
        login.emailField()->setText(QStringLiteral("admin@clinic.test"));
        login.passwordField()->setText(QStringLiteral("secret1"));
        login.signIn();
        QTRY_VERIFY(!login.isBusy());
        QCOMPARE(login.errorBox()->text(), s().loginError());
        QCOMPARE(signedIn, 0);
    }

    void firstAdministratorOpenThenClosed()
    {
        screens::LoginScreen login(*m_locale, [](const models::AppUser&) {});
        login.show();
        QTRY_VERIFY(login.firstAdminShown());

        // Too short a password does nothing visible.
        onNextDialog<screens::FirstAdminDialog>([](screens::FirstAdminDialog* d) {
            d->nameField()->setText(QStringLiteral(" "));
            d->emailField()->setText(QStringLiteral("first@clinic.test"));
            d->passwordField()->setText(QStringLiteral("12345"));
            d->create();
            QVERIFY(d->isVisible());
            d->passwordField()->setText(QStringLiteral("123456"));
            d->create();
        });
        login.openFirstAdminDialog();
        QCOMPARE(messageBarText(&login), s().firstAdminDone());
        QVERIFY(login.firstAdminShown()); // stays until the screen opens again

        onNextDialog<screens::FirstAdminDialog>([](screens::FirstAdminDialog* d) {
            QVERIFY(d->nameField()->text().isEmpty()); // empty at every opening
            d->nameField()->setText(QStringLiteral("Second"));
            d->emailField()->setText(QStringLiteral("second@clinic.test"));
            d->passwordField()->setText(QStringLiteral("123456"));
            d->create();
        });
        login.openFirstAdminDialog();
        QVERIFY(!login.firstAdminShown());
        QCOMPARE(messageBarText(&login), s().firstAdminClosed());
    }

    // A database that refuses the set-up ("permission-denied") closes it: the entry goes and the refusal is
    // shown as the closed set-up.
    void firstAdministratorRefusedByDatabase()
    {
        screens::LoginScreen login(*m_locale, [](const models::AppUser&) {});
        login.show();
        QTRY_VERIFY(login.firstAdminShown());
        cloud::Database db = cloud::CloudApp::find()->database();
        onNextDialog<screens::FirstAdminDialog>([&](screens::FirstAdminDialog* d) {
            db.setSimulatedFailure(QStringLiteral("permission-denied"));
            d->nameField()->setText(QStringLiteral("Admin"));
            d->emailField()->setText(QStringLiteral("a@clinic.test"));
            d->passwordField()->setText(QStringLiteral("123456"));
            d->create();
            QTRY_VERIFY(!d->createButton()->isBusy());
            if (d->isVisible()) {
                QCOMPARE(messageBarText(d), m_locale->strings().firstAdminClosed());
                d->reject();
            }
        });
        login.openFirstAdminDialog();
        db.setSimulatedFailure(std::nullopt);
        QVERIFY(!login.firstAdminShown());
        const QString shown = messageBarText(&login);
        QVERIFY(shown.isEmpty() || shown == s().firstAdminClosed());
    }

    void switchClinicForgetsLabClinicsAndConnection()
    {
        auto& preferences = platform::PreferenceStore::instance();
        preferences.setStringList(QStringLiteral("lab_clinic_codes"), {QStringLiteral("LAB1")});
        testing_support::waitFor(m_fx.secrets->write(QStringLiteral("lab_email_LAB1"), QStringLiteral("x@lab")));
        testing_support::waitFor(m_fx.secrets->write(QStringLiteral("lab_password_LAB1"), QStringLiteral("pw")));
        cloud::CloudOptions lab;
        lab.projectId = QStringLiteral("lab-one");
        lab.apiKey = QStringLiteral("k");
        lab.appId = QStringLiteral("a");
        cloud::CloudApp::initializeApp(lab, QStringLiteral("lab_clinic_LAB1"));
        int exits = 0;
        screens::LoginScreen::setExitForTesting([&] { ++exits; });

        screens::LoginScreen login(*m_locale, [](const models::AppUser&) {});
        login.show();
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        login.switchClinic();
        QTRY_VERIFY(login.findChild<QDialog*>(QStringLiteral("restartDialog")));
        QCOMPARE(preferences.getStringList(QStringLiteral("lab_clinic_codes")).value_or(QStringList{"?"}), QStringList());
        QVERIFY(!testing_support::waitFor(m_fx.secrets->read(QStringLiteral("lab_email_LAB1"))));
        QVERIFY(!testing_support::waitFor(m_fx.secrets->read(QStringLiteral("lab_password_LAB1"))));
        QVERIFY(!cloud::CloudApp::find(QStringLiteral("lab_clinic_LAB1")));
        QVERIFY(!testing_support::waitFor(services::TenantService::loadSaved()));
        login.findChild<QPushButton*>(QStringLiteral("restartDialogClose"))->click();
        QCOMPARE(exits, 1);
    }
};

ORVANE_TEST(LoginStaffTest)
#include "login_staff_test.moc"
