/*
 * Draws real screens over a clinic opened for the run and writes each picture as a PNG whose name
 * ends in the language code. The one test runs once per language row, with init opening the clinic
 * before it and cleanup closing it after. Order matters within a run: sign-in is pictured before
 * any admin is made, then the staff accounts are created, and the staff screen is loaded from
 * them. The shell pictures use people built in memory, so no one signs in for them.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/shell_screen.h"
#include "screens/staff/give_login_dialog.h"
#include "screens/staff/staff_screen.h"
#include "screens/staff_clinic.h"
#include "screens/startup/setup_screen.h"
#include "services/auth_service.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

// Pictures of the start-up, sign-in, shell and staff screens in English and Arabic, saved into the build
// folder's screenshots/ for a person to look at (direction, clipping, sizes). Nothing here is asserted
// beyond the pictures being written.
class ScreenshotsTest : public QObject {
    Q_OBJECT
private:
    testing_support::StaffClinic m_clinic;
    // Set once in initTestCase, before any row saves into it.
    QDir m_folder;

    // Used by save; the give-login dialog and the compact shell are grabbed without it and keep
    // their own sizes.
    static constexpr QSize kWindow{1280, 800};

    // The locale and the theme are switched together because the theme is chosen by language code
    // too. The theme outlasts the clinic, so cleanup applies the English one again.
    void useLanguage(const QString& code)
    {
        m_clinic.locale->setLocale(code);
        theme::AppTheme::apply(theme::AppTheme::themeFor(code));
    }

    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the
    // caller goes on to its next picture.
    void save(QWidget& widget, const QString& name)
    {
        widget.resize(kWindow);
        widget.show();
        testing_support::settle(&widget); // layouts done and what the embedded database answers shown
        const QString file = m_folder.filePath(name + QStringLiteral(".png"));
        QVERIFY2(widget.grab().save(file), qPrintable(file));
        widget.hide();
    }

    // The id comes from the role alone: "doctor" gives "uid-doctor", so two people of one role
    // made here share an id.
    static models::AppUser user(const QString& role, const QString& name, const QString& email)
    {
        models::AppUser u;
        u.id = QStringLiteral("uid-") + role;
        u.role = role;
        u.displayName = name;
        u.email = email;
        return u;
    }

private slots:
    void initTestCase()
    {
        // Taken from the test program's own folder, so the pictures land in the same place
        // whatever the working directory is.
        m_folder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
    }
    void init() { m_clinic.open(); }
    void cleanup()
    {
        m_clinic.close();
        // A static flag, which closing the clinic does not touch.
        ClinicFeatures::receptionFullAccess = false;
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
    }

    void screens_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void screens()
    {
        QFETCH(QString, language);
        useLanguage(language);
        const bool arabic = language == QLatin1String("ar");

        {
            // The inner lambda is the coroutine. It captures nothing, so its task stays valid
            // after the temporary lambda is gone.
            screens::SetupScreen setup(*m_clinic.locale, [] { return []() -> QCoro::Task<void> { co_return; }(); });
            save(setup, QStringLiteral("setup-") + language);
        }
        {
            screens::LoginScreen login(*m_clinic.locale, [](const models::AppUser&) {});
            // Has to come before makeAdmin below: the form for the first admin is what this
            // picture shows.
            QTRY_VERIFY(login.firstAdminShown());
            save(login, QStringLiteral("sign-in-") + language);
        }

        const auto admin = m_clinic.makeAdmin(true);
        const services::AuthService auth;
        const QString doctorName = arabic ? QStringLiteral("د. سارا أحمد") : QStringLiteral("Dr Sara Ahmed");
        const QString deskName = arabic ? QStringLiteral("رنا كريم") : QStringLiteral("Rana Karim");
        const QString labName = arabic ? QStringLiteral("هيوا علي") : QStringLiteral("Hiwa Ali");
        // Each account is waited for before the next is made, so all three exist when the staff
        // screen loads.
        testing_support::waitFor(auth.createUser(doctorName, QStringLiteral("sara@clinic.test"), QStringLiteral("123456"),
                                                 QStringLiteral("doctor")));
        testing_support::waitFor(auth.createUser(deskName, QStringLiteral("rana@clinic.test"), QStringLiteral("123456"),
                                                 QStringLiteral("receptionist")));
        testing_support::waitFor(auth.createUser(labName, QStringLiteral("hiwa@clinic.test"), QStringLiteral("123456"),
                                                 QStringLiteral("lab")));
        // A staff member restored from a backup, who has no login yet.
        const models::AppUser restored = user(QStringLiteral("doctor"),
            arabic ? QStringLiteral("د. ئازاد کەریم") : QStringLiteral("Dr Azad Karim"),
            QStringLiteral("azad@clinic.test"));
        // Written straight to users/uid-doctor and not through createUser, which leaves a staff
        // record without an account.
        testing_support::waitFor(
            cloud::CloudApp::find()->database().doc(QStringLiteral("users/") + restored.id).set(restored.toMap()));
        {
            screens::StaffScreen staff(admin, *m_clinic.locale);
            // Without this wait the picture could catch the screen while it is still loading.
            QTRY_VERIFY(!staff.isLoading());
            save(staff, QStringLiteral("staff-") + language);
        }
        {
            screens::GiveLoginDialog give(m_clinic.strings(), restored);
            give.show();
            testing_support::settle(&give);
            QVERIFY(give.grab().save(
                m_folder.filePath(QStringLiteral("staff-give-login-") + language + QStringLiteral(".png"))));
        }

        const cloud::Database db = cloud::CloudApp::find()->database();
        const QList<models::AppUser> people{
            user(QStringLiteral("admin"), arabic ? QStringLiteral("د. آدم حسن") : QStringLiteral("Dr Adam Hassan"),
                 QStringLiteral("adam@clinic.test")),
            user(QStringLiteral("doctor"), doctorName, QStringLiteral("sara@clinic.test")),
            user(QStringLiteral("receptionist"), deskName, QStringLiteral("rana@clinic.test")),
            user(QStringLiteral("lab"), labName, QStringLiteral("hiwa@clinic.test")),
        };
        for (const models::AppUser& person : people) {
            screens::ShellScreen shell(person, *m_clinic.locale, db, [] { return []() -> QCoro::Task<void> { co_return; }(); },
                                       [] {});
            shell.setClinicName(QStringLiteral("Cedar Clinic"));
            // For example "shell-doctor-ar.png"; role and language together keep the names apart.
            save(shell, QStringLiteral("shell-") + person.role + QLatin1Char('-') + language);
        }
        // The compact layout: application bar and drawer.
        screens::ShellScreen compact(people.first(), *m_clinic.locale, db,
                                     [] { return []() -> QCoro::Task<void> { co_return; }(); }, [] {});
        compact.setClinicName(QStringLiteral("Cedar Clinic"));
        // Not passed to save, which would resize it to 1280 by 800 and lose the compact layout.
        compact.resize(700, 900);
        compact.show();
        testing_support::settle(&compact);
        QVERIFY(compact.grab().save(m_folder.filePath(QStringLiteral("shell-compact-") + language + QStringLiteral(".png"))));
    }
};

ORVANE_TEST(ScreenshotsTest)
#include "screenshots_test.moc"
