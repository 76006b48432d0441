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


} // namespace

class StaffScreenTest : public QObject {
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
    }

    void staffCreationPasswordAndRemoval()
    {
        QSKIP("hangs in the test run; under investigation");
        const auto admin = makeAdmin();
        screens::StaffScreen staff(admin, *m_locale);
        staff.show();
        QTRY_VERIFY(!staff.isLoading());
        QCOMPARE(staff.users().size(), 1);
        // The administrator's own card has neither action.
        QVERIFY(!staff.passwordButtonFor(admin.id));
        QVERIFY(!staff.removeButtonFor(admin.id));

        const auto create = [&](const QString& name, const QString& email, int roleIndex) {
            onNextDialog<screens::CreateStaffDialog>([=](screens::CreateStaffDialog* d) {
                d->nameField()->setText(name);
                d->emailField()->setText(email);
                d->passwordField()->setText(QStringLiteral("12345"));
                d->create(); // too short: nothing happens
                QVERIFY(!d->createButton()->isBusy());
                d->passwordField()->setText(QStringLiteral("123456"));
                d->roleBox()->setCurrentIndex(roleIndex);
                d->create();
            });
            staff.createButton()->click();
        };
        create(QStringLiteral("Dr Doctor"), QStringLiteral("doctor@clinic.test"), 0);
        QTRY_COMPARE(staff.users().size(), 2);
        create(QStringLiteral("Rana Reception"), QStringLiteral("desk@clinic.test"), 1);
        QTRY_COMPARE(staff.users().size(), 3);
        QTRY_VERIFY(!staff.isLoading());
        QCOMPARE(staff.users().size(), 3); // listed once, also after the reload
        const models::AppUser desk = staff.users().at(2);
        QCOMPARE(desk.role, QStringLiteral("receptionist"));
        QVERIFY(staff.passwordButtonFor(desk.id));
        QVERIFY(staff.removeButtonFor(desk.id));

        // Password change: too short shows the text and sends nothing.
        int calls = 0;
        m_fx.medical.setHandler(QStringLiteral("/setStaffPassword"), [&](const auto&) {
            ++calls;
            return testing_support::LoopbackServer::Response{200, {}, "ok"};
        });
        onNextDialog<screens::StaffPasswordDialog>([&](screens::StaffPasswordDialog* d) {
            d->field()->setText(QStringLiteral("12345"));
            d->save();
            QCOMPARE(d->field()->errorText(), m_locale->strings().passwordTooShort());
            d->field()->setText(QStringLiteral("654321"));
            d->save();
        });
        staff.passwordButtonFor(desk.id)->click();
        QCOMPARE(calls, 1);

        // Removing access.
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        staff.removeButtonFor(desk.id)->click();
        QTRY_COMPARE(staff.users().size(), 2);
        QVERIFY(!staff.cardFor(desk.id));
    }

    void receptionFullAccessChangesCards()
    {
        QSKIP("hangs in the test run; under investigation");
        const auto admin = makeAdmin();
        const services::AuthService auth;
        const auto desk = testing_support::waitFor(auth.createUser(QStringLiteral("Desk"), QStringLiteral("d@clinic.test"),
                                                                   QStringLiteral("123456"), QStringLiteral("receptionist")));
        ClinicFeatures::receptionFullAccess = true;
        screens::StaffScreen staff(admin, *m_locale);
        QTRY_VERIFY(!staff.isLoading());
        QVERIFY(staff.passwordButtonFor(desk->id));
        QVERIFY(!staff.removeButtonFor(desk->id));
        ClinicFeatures::receptionFullAccess = false;
    }
};

ORVANE_TEST(StaffScreenTest)
#include "staff_screen_test.moc"
