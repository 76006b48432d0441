/*
 * Starts the main window against a fake clinic directory and checks which view becomes its root:
 * set-up, update required, restart required or the application. A case prepares what a start would
 * find (a remembered clinic, a directory answer, an already initialised cloud app), awaits
 * _startMainApp and then casts rootView() to the expected type. Window and locale are rebuilt
 * around each case, but cloud apps, the tenant state and the client gate are shared by the
 * process, so preparation has to come before the start and leftovers have to be cleared.
 */
#include "app/app_start.h"
#include "app/orvane_app.h"
#include "app/root_window.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/client_gate.h"
#include "platform/cloud/cloud_app.h"
#include "screens/startup/restart_required_app.h"
#include "screens/startup/setup_screen.h"
#include "screens/startup/update_required_app.h"
#include "services/clinic_directory_fixture.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/busy_button.h"
#include "widgets/text_field.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>

using testing_support::clinicConfig;
using testing_support::jsonAnswer;

class StartGatesTest : public QObject {
    Q_OBJECT
private:
    testing_support::ClinicDirectoryFixture m_fx;
    l10n::LocaleProvider* m_locale = nullptr;
    app::RootWindow* m_window = nullptr;

    // Makes a clinic the remembered one by going through a real connection: the directory is given
    // an answer, the code GATE is connected, then the in-memory state is dropped so that the
    // following start has to rely on what was saved. The projectId given here is the one the start
    // later compares with, or gives to, the default cloud app.
    void connectClinic(const QString& projectId, const QString& vertical = QStringLiteral("medical"))
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"),
            jsonAnswer(clinicConfig(QStringLiteral("Gate Clinic"), projectId, vertical)));
        // The kind asked for stays medical even when vertical is "dental"; the parameter changes
        // the directory's answer and nothing else.
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("GATE"), AppVertical::medical));
        services::TenantService::resetProcessState(); // as the next start of the program
    }

    // Counts requests to the medical directory alone; what the dental one receives is not
    // included.
    int clinicConfigRequests() const
    {
        return int(m_fx.medical.requestsTo(QStringLiteral("/clinicConfig")).size());
    }

private slots:
    // The switch is static and outlives this object, so cleanupTestCase() puts it back for
    // whatever runs later in the process.
    void initTestCase() { app::OrvaneApp::setSplashEnabled(false); }
    void cleanupTestCase() { app::OrvaneApp::setSplashEnabled(true); }
    void init()
    {
        m_fx.reset();
        // A default app left over from an earlier test would belong to another project and send
        // the start to the restart view.
        cloud::CloudApp::deleteAllApps();
        m_locale = new l10n::LocaleProvider;
        // A fixed language keeps the comparisons with English titles independent of the machine's
        // own language.
        m_locale->setLocale(QStringLiteral("en"));
        m_window = new app::RootWindow;
        m_window->resize(1280, 800);
        m_window->show();
    }
    void cleanup()
    {
        // The window goes before the locale, because its views were started with that locale.
        delete m_window;
        delete m_locale;
        cloud::CloudApp::deleteAllApps();
    }

    void noClinicShowsSetupWithoutCloudClient()
    {
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<screens::SetupScreen*>(m_window->rootView()));
        // A cloud app created before the clinic is known would be tied to some other project, and
        // the start after set-up would then ask for a restart.
        QVERIFY(!cloud::CloudApp::find());
    }

    void minimumVersionAboveOursShowsUpdateRequired()
    {
        connectClinic(QStringLiteral("gate-update"));
        // The clinic is connected with a plain answer first. The same answer then returns with a
        // minimum version in its header, so it is the re-check during the start that meets 9.0.0,
        // not the connection.
        auto answer = jsonAnswer(clinicConfig(QStringLiteral("Gate Clinic"), QStringLiteral("gate-update")));
        answer.headers.append(std::pair<QByteArray, QByteArray>("x-min-version", "9.0.0"));
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), answer);
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<screens::UpdateRequiredApp*>(m_window->rootView()));
    }

    // The clinic's database serves only newer programs: whatever the window shows gives way to the update.
    void aDatabaseForNewerProgramsShowsUpdateRequired()
    {
        connectClinic(QStringLiteral("gate-database"));
        // Followed once, before the start; the refusal below still has to replace a root view that
        // was put up afterwards.
        app::AppStart::followClientGate(m_window, m_locale);
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<app::OrvaneApp*>(m_window->rootView()));
        // The root view is checked straight after this call, with no waiting in between, so the
        // switch has to happen inside refuse().
        cloud::ClientGate::instance().refuse(QStringLiteral("9.0.0"));
        QVERIFY(qobject_cast<screens::UpdateRequiredApp*>(m_window->rootView()));
        // For review: the view in both directions.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/app");
        // Saving a picture does not create missing folders, so the folder has to exist first.
        QDir().mkpath(folder);
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            m_locale->setLocale(language);
            QVERIFY(m_window->grab().save(folder + QStringLiteral("/update_required_%1.png").arg(language)));
        }
    }

    void defaultAppOfAnotherProjectShowsRestartRequired()
    {
        connectClinic(QStringLiteral("gate-mine"));
        cloud::CloudOptions other;
        other.projectId = QStringLiteral("gate-other");
        other.apiKey = QStringLiteral("k");
        other.appId = QStringLiteral("a");
        // Takes the default place for gate-other while the saved clinic belongs to gate-mine. The
        // start has to notice the mismatch and leave the existing app as it is, which the last
        // comparison confirms.
        cloud::CloudApp::initializeApp(other);
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<screens::RestartRequiredApp*>(m_window->rootView()));
        QCOMPARE(cloud::CloudApp::find()->options().projectId, QStringLiteral("gate-other"));
    }

    void savedClinicOpensTheApplication()
    {
        connectClinic(QStringLiteral("gate-ok"));
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<app::OrvaneApp*>(m_window->rootView()));
        // The project id has travelled from the directory's answer through the saved clinic into
        // the cloud app.
        QCOMPARE(cloud::CloudApp::find()->options().projectId, QStringLiteral("gate-ok"));
    }

    // The window, and every dialog without a title of its own, carry the product name of the clinic's edition.
    void theWindowIsNamedAfterTheClinicsEdition_data()
    {
        QTest::addColumn<QString>("vertical");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        QTest::newRow("dental") << "dental"
                                << "Brenvik"
                                << "برينفيك";
        QTest::newRow("medical") << "medical"
                                 << "Orvane"
                                 << "أورفان";
    }
    void theWindowIsNamedAfterTheClinicsEdition()
    {
        QFETCH(QString, vertical);
        QFETCH(QString, english);
        QFETCH(QString, arabic);
        connectClinic(QStringLiteral("gate-") + vertical, vertical);
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        QVERIFY(qobject_cast<app::OrvaneApp*>(m_window->rootView()));
        QCOMPARE(m_window->windowTitle(), english);
        QCOMPARE(QGuiApplication::applicationDisplayName(), english);
        // The title has to follow the language on the open window, without a second start.
        m_locale->setLocale(QStringLiteral("ar"));
        QCOMPARE(m_window->windowTitle(), arabic);
    }

    // A successful set-up runs every gate again, the directory re-check included.
    void setupSuccessRerunsEveryGate()
    {
        // With no clinic saved, this start must send no directory request, or the count of 2 at
        // the end would not hold.
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        auto* setup = qobject_cast<screens::SetupScreen*>(m_window->rootView());
        QVERIFY(setup);
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"),
                                 jsonAnswer(clinicConfig(QStringLiteral("Gate Clinic"), QStringLiteral("gate-setup"))));
        setup->codeField()->setText(QStringLiteral("GATE"));
        setup->connectButton()->click();
        // The click only begins the work, so the root view is polled. From here on the test asks
        // the window and leaves setup alone, as its view has been replaced.
        QTRY_VERIFY(qobject_cast<app::OrvaneApp*>(m_window->rootView()));
        QCOMPARE(clinicConfigRequests(), 2); // the connection, then the re-check
    }

    // Dental is chosen and answers 404 in each row, so the medical status makes the difference.
    // NOPE gets 404 from both and reads as not found; SOME gets 500 from the medical side, and
    // that failure outweighs the dental 404. An empty code is reported as invalid whatever the
    // directories would say.
    void setupFailureTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("medicalStatus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << 404 << "invalidCode";
        QTest::newRow("unknown") << "NOPE" << 404 << "codeNotFound";
        QTest::newRow("directory error") << "SOME" << 500 << "connectionError";
    }
    void setupFailureTexts()
    {
        QFETCH(QString, typed);
        QFETCH(int, medicalStatus);
        QFETCH(QString, expected);
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {medicalStatus, {}, {}});
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"), {404, {}, {}});
        testing_support::waitFor(app::AppStart::_startMainApp(m_window, m_locale));
        auto* setup = qobject_cast<screens::SetupScreen*>(m_window->rootView());
        QVERIFY(setup);
        setup->choose(AppVertical::dental);
        setup->codeField()->setText(typed);
        setup->connectButton()->click();
        QTRY_VERIFY(!setup->isBusy());
        const l10n::AppStrings& s = m_locale->strings();
        // The row holds a key instead of a text, so that it can be looked up in English here and
        // again in Arabic after the switch.
        const QString text = expected == "invalidCode"    ? s.invalidCode()
                             : expected == "codeNotFound" ? s.codeNotFound()
                                                          : s.connectionError();
        QCOMPARE(setup->errorText(), text);
        // What was typed and chosen stays, also across a language change.
        m_locale->setLocale(QStringLiteral("ar"));
        QCOMPARE(setup->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(setup->codeField()->text(), typed);
        QCOMPARE(setup->chosenKind(), AppVertical::dental);
        QCOMPARE(setup->errorText(), expected == "invalidCode"    ? m_locale->strings().invalidCode()
                                     : expected == "codeNotFound" ? m_locale->strings().codeNotFound()
                                                                  : m_locale->strings().connectionError());
    }

    void ensureFirebaseTakesExistingAppOfSameProject()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("same");
        options.apiKey = QStringLiteral("k");
        options.appId = QStringLiteral("a");
        QVERIFY(app::AppStart::_ensureFirebase(options));
        // The second call finds the app made by the first and accepts it, because the project is
        // the same; a different project id is refused.
        QVERIFY(app::AppStart::_ensureFirebase(options));
        options.projectId = QStringLiteral("different");
        QVERIFY(!app::AppStart::_ensureFirebase(options));
        // Without this the app of project "same" would still be the default one, and the defaults
        // used for nullopt could not be seen.
        cloud::CloudApp::deleteAllApps();
        QVERIFY(app::AppStart::_ensureFirebase(std::nullopt));
        QCOMPARE(cloud::CloudApp::find()->options().projectId, app::AppStart::defaultOptions().projectId);
    }
};

// Q_OBJECT stands in a .cpp here, so the generated moc code has to be included after the class.
ORVANE_TEST(StartGatesTest)
#include "start_gates_test.moc"
