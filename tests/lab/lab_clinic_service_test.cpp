/*
 * Runs LabClinicService through connect, loadAll and remove against local directory servers and
 * two clinic projects that are created once and shared by the tests. A connect looks the code up
 * in the directory, signs in on the clinic's own project and stores an e-mail and a token; loadAll
 * later spends that token and stores its successor. Before each test the fixture is reset, the
 * directory handler installed again and the code list emptied. Afterwards only the apps opened by
 * the service are closed, so the setup apps last until the end of the run.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"
#include "services/clinic_directory_fixture.h"
#include "services/lab/lab_clinic_service.h"
#include "services/tenant_exception.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>
#include <utility>

using services::LabClinicService;
namespace ts = testing_support;

namespace {

const QString kHomeCode = QStringLiteral("HOME1");
const QString kLabEmail = QStringLiteral("lab@two.test");
const QString kDoctorEmail = QStringLiteral("doctor@two.test");
// The outer spaces matter: a connect that trimmed the password would fail the good rows, and the
// "wrong password" row sends exactly the trimmed form and expects BAD_LOGIN.
const QString kPassword = QStringLiteral(" pass word ");

// The code a connect ends with: a LabClinicException's or TenantException's code, "storage" for a failing
// secret store, "" when it connected.
QString connectFailure(const QString& code, const QString& email, const QString& password)
{
    try {
        ts::waitFor(LabClinicService::connect(code, email, password));
    } catch (const services::LabClinicException& e) {
        return e.code();
    } catch (const services::TenantException& e) {
        // Codes that begin with NETWORK are folded into one, so the table need not depend on which
        // network error the machine reports.
        return e.code().startsWith(QLatin1String("NETWORK")) ? QStringLiteral("NETWORK") : e.code();
    } catch (const platform::SecretStoreError&) {
        return QStringLiteral("storage");
    }
    return QString();
}

QStringList labEntries(const platform::MemorySecretStore& store)
{
    QStringList keys;
    for (const QString& key : store.entries().keys()) {
        // Filters on the prefix so that other secrets do not disturb the comparison; the sort
        // below makes the result independent of the store's own key order.
        if (key.startsWith(QLatin1String("lab_")))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

// A store that answers one read of a key with an older value, as when another window renewed the token
// between this window's read and its sign-in.
class StaleOnceSecretStore : public platform::MemorySecretStore {
public:
    // While either member is unset the store answers like its base class, so a test can connect
    // normally first and arm the stale answer afterwards.
    QString staleKey;
    std::optional<QString> staleValue;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == staleKey && staleValue) {
            // Takes the old value and clears the member in one step, so the second read of the
            // same key falls through to the current value.
            const std::optional<QString> stale = std::exchange(staleValue, std::nullopt);
            co_return stale;
        }
        const std::optional<QString> current = co_await platform::MemorySecretStore::read(key);
        co_return current;
    }
};

} // namespace

class LabClinicServiceTest : public QObject {
    Q_OBJECT
    ts::ClinicDirectoryFixture m_fx;
    // Project ids are made once in initTestCase; the directory handler reads them when a request
    // arrives, so they must be set before the first connect.
    QString m_twoProject;
    QString m_threeProject;
    QString m_twoLabUid;

    // A clinic on its own project with a lab account and a doctor account, answered by the directory.
    QString makeClinic(const QString& projectId, const QString& setupName)
    {
        // The setup name differs from the service's own app name, so this app is not taken for a
        // connected clinic and cleanup does not close it.
        cloud::CloudApp& app = cloud::CloudApp::initializeApp(ts::clinicOptions(projectId), setupName);
        const QString lab = ts::addStaff(app, kLabEmail, kPassword, QStringLiteral("lab"), QStringLiteral("Lab"));
        ts::addStaff(app, kDoctorEmail, kPassword, QStringLiteral("doctor"), QStringLiteral("Doctor"));
        return lab;
    }

    void answerDirectory()
    {
        // Only the medical directory gets this handler. A code other than TWO or THREE is answered
        // with 404, after which the service asks the dental one too: that is why NOPE costs two
        // requests.
        m_fx.medical.setHandler(QStringLiteral("/clinicConfig"), [this](const ts::LoopbackServer::Request& r) {
            const QString code = r.query.queryItemValue(QStringLiteral("code"));
            QJsonObject config;
            if (code == QLatin1String("TWO"))
                config = ts::clinicConfig(QStringLiteral("Second clinic"), m_twoProject);
            else if (code == QLatin1String("THREE"))
                config = ts::clinicConfig(QString(), m_threeProject);
            else
                return ts::LoopbackServer::Response{404, {}, {}};
            // On the test server both clinics live there, as a clinic's configuration names its database.
            if (qEnvironmentVariable("ORVANE_CLOUD_TEST_BACKEND") == QLatin1String("postgres")) {
                // QJsonObject::value returns copies, so the changed object has to be put back
                // level by level, from shared into firebase and from there into config.
                QJsonObject firebase = config.value(QStringLiteral("firebase")).toObject();
                QJsonObject shared = firebase.value(QStringLiteral("shared")).toObject();
                shared.insert(QStringLiteral("databaseUrl"), qEnvironmentVariable("ORVANE_TEST_DATABASE_URL"));
                firebase.insert(QStringLiteral("shared"), shared);
                config.insert(QStringLiteral("firebase"), firebase);
            }
            // The API key is left out on purpose of the test below: a connected clinic must then
            // carry an empty cloudinaryApiKey, while the other two values come through.
            config.insert(QStringLiteral("secrets"), QJsonObject{{QStringLiteral("cloudinaryCloudName"), QStringLiteral("two-cloud")},
                                                                 {QStringLiteral("cloudinaryApiSecret"), QStringLiteral("two-secret")}});
            return ts::jsonAnswer(config);
        });
    }

    int directoryRequests() const
    {
        // Adds up both servers, so a row's expected number covers the whole lookup whichever
        // directory was asked.
        return m_fx.medical.requestsTo(QStringLiteral("/clinicConfig")).size()
            + m_fx.dental.requestsTo(QStringLiteral("/clinicConfig")).size();
    }

    cloud::CloudApp* twoApp() const { return cloud::CloudApp::find(LabClinicService::appName(QStringLiteral("TWO"))); }

private slots:
    void initTestCase()
    {
        m_fx.reset();
        m_twoProject = ts::freshProjectId();
        m_threeProject = ts::freshProjectId();
        m_twoLabUid = makeClinic(m_twoProject, QStringLiteral("setup-two"));
        makeClinic(m_threeProject, QStringLiteral("setup-three"));
    }
    void init()
    {
        m_fx.reset();
        answerDirectory();
        auto& preferences = platform::PreferenceStore::instance();
        // This is the clinic's own code. Connecting to it must end with ALREADY_ADDED before a
        // directory is asked, hence zero requests in that row.
        preferences.setString(QStringLiteral("tenant_code_pref"), kHomeCode);
        preferences.remove(QStringLiteral("lab_clinic_codes"));
    }
    void cleanup()
    {
        // Goes by the service's app names and leaves the setup apps alone. Tests also call it
        // halfway through to act as a newly opened window: the apps are gone while codes and
        // secrets remain.
        for (const QString& code : {QStringLiteral("TWO"), QStringLiteral("THREE")}) {
            if (cloud::CloudApp::find(LabClinicService::appName(code)))
                cloud::CloudApp::deleteApp(LabClinicService::appName(code));
        }
    }
    void cleanupTestCase() { cloud::CloudApp::deleteAllApps(); }

    void connectCases_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("directory"); // "up" or "down"
        QTest::addColumn<bool>("secretsFail");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("requests");

        // Whitespace inside the code counts as noise too: " T W\tO " must be saved as TWO, and the
        // e-mail must be stored without its leading spaces.
        QTest::newRow("spaces in the code") << " T W\tO " << "  lab@two.test " << kPassword << "up" << false << "" << 1;
        QTest::newRow("own code") << " HOME1" << kLabEmail << kPassword << "up" << false << "ALREADY_ADDED" << 0;
        QTest::newRow("a dot") << "TW.O" << kLabEmail << kPassword << "up" << false << "INVALID" << 0;
        QTest::newRow("only spaces") << "  " << kLabEmail << kPassword << "up" << false << "INVALID" << 0;
        QTest::newRow("unknown code") << "NOPE" << kLabEmail << kPassword << "up" << false << "NOT_FOUND" << 2;
        // The lookup goes to an unreachable address, so the fixture's servers see no request
        // although one was tried.
        QTest::newRow("directory down") << "TWO" << kLabEmail << kPassword << "down" << false << "NETWORK" << 0;
        QTest::newRow("wrong password") << "TWO" << kLabEmail << "pass word" << "up" << false << "BAD_LOGIN" << 1;
        QTest::newRow("role doctor") << "TWO" << kDoctorEmail << kPassword << "up" << false << "NOT_A_LAB" << 1;
        // The directory is asked once before the secret store fails, so this row also proves that
        // an app opened on the way is closed again.
        QTest::newRow("secret store failing") << "TWO" << kLabEmail << kPassword << "up" << true << "storage" << 1;
    }
    void connectCases()
    {
        QFETCH(QString, code);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, directory);
        QFETCH(bool, secretsFail);
        QFETCH(QString, failure);
        QFETCH(int, requests);
        if (directory == QLatin1String("down")) {
            // Both bases are redirected; with only one changed, the lookup could still reach a
            // working server and the row would not end in NETWORK.
            qputenv("ORVANE_DIRECTORY_BASE", ts::unreachableBase().toUtf8());
            qputenv("ORVANE_DENTAL_DIRECTORY_BASE", ts::unreachableBase().toUtf8());
        }
        m_fx.secrets->setFailure(secretsFail ? std::optional<QString>(QStringLiteral("keyring locked")) : std::nullopt);
        QCOMPARE(connectFailure(code, email, password), failure);
        // Lifted before the checks, since the success branch goes on to use the store through
        // another connect and a remove.
        m_fx.secrets->setFailure(std::nullopt);
        QCOMPARE(directoryRequests(), requests);

        if (failure.isEmpty()) {
            QCOMPARE(LabClinicService::savedCodes(), QStringList{QStringLiteral("TWO")});
            // The password never stays on this computer: an e-mail and a revocable token do.
            QCOMPARE(labEntries(*m_fx.secrets), (QStringList{"lab_email_TWO", "lab_token_TWO"}));
            QCOMPARE(m_fx.secrets->entries().value(QStringLiteral("lab_email_TWO")), kLabEmail);
            QVERIFY(twoApp() && twoApp()->directory().currentUser());
            QCOMPARE(twoApp()->directory().currentUser()->uid, m_twoLabUid);
            // Comes after the request count was compared, so this second connect cannot change it.
            // The trailing space shows that the code is cleaned before it is compared with the
            // saved ones.
            QCOMPARE(connectFailure(QStringLiteral("TWO "), kLabEmail, kPassword), QStringLiteral("ALREADY_ADDED"));
            // Takes the clinic out again, leaving no code or token behind for the next row.
            ts::waitFor(LabClinicService::remove(QStringLiteral("TWO")));
            return;
        }
        // A failed connect leaves nothing: no code, no secret entry, no app.
        QCOMPARE(LabClinicService::savedCodes(), QStringList());
        QCOMPARE(labEntries(*m_fx.secrets), QStringList());
        QVERIFY(!twoApp());
    }

    void aConnectedClinicCarriesItsOwnConfiguration()
    {
        const models::LabClinic clinic = ts::waitFor(LabClinicService::connect(QStringLiteral("TWO"), kLabEmail, kPassword));
        QCOMPARE(clinic.name, QStringLiteral("Second clinic"));
        QCOMPARE(clinic.uid, m_twoLabUid);
        QCOMPARE(clinic.cloudinaryCloudName, QStringLiteral("two-cloud"));
        QCOMPARE(clinic.cloudinaryApiSecret, QStringLiteral("two-secret"));
        QCOMPARE(clinic.cloudinaryApiKey, QString());
        QVERIFY(!clinic.isHome);
        QCOMPARE(clinic.app(), twoApp());
    }

    void loadAllSkipsWhatCannotBeReopened()
    {
        ts::waitFor(LabClinicService::connect(QStringLiteral("TWO"), kLabEmail, kPassword));
        ts::waitFor(LabClinicService::connect(QStringLiteral("THREE"), kLabEmail, kPassword));
        // A code whose token is missing is left out silently; a clinic the directory no longer knows is
        // logged and left out, its code kept.
        platform::PreferenceStore::instance().setStringList(
            QStringLiteral("lab_clinic_codes"), {QStringLiteral("GONE"), QStringLiteral("TWO"), QStringLiteral("HALF"), QStringLiteral("THREE")});
        // HALF gets an e-mail but no token, so it is skipped without a log line. GONE gets both,
        // which takes it as far as the directory, where the 404 makes it fail and be logged.
        ts::waitFor(m_fx.secrets->write(QStringLiteral("lab_email_HALF"), kLabEmail));
        ts::waitFor(m_fx.secrets->write(QStringLiteral("lab_email_GONE"), kLabEmail));
        ts::waitFor(m_fx.secrets->write(QStringLiteral("lab_token_GONE"), QStringLiteral("whatever")));
        // A new window: no app is open yet, each signs in with its stored token.
        cleanup();
        // Kept from before loadAll, to show below that signing in replaced the stored token.
        const QString twoToken = m_fx.secrets->entries().value(QStringLiteral("lab_token_TWO"));

        models::AppUser user;
        user.id = QStringLiteral("home-lab");
        user.role = QStringLiteral("lab");
        ts::LogCapture log;
        const QList<models::LabClinic> clinics = ts::waitFor(LabClinicService::loadAll(user));
        // The home clinic comes first, then TWO and THREE in the order of the saved list; GONE and
        // HALF drop out, so five candidates give three clinics.
        QCOMPARE(clinics.size(), 3);
        QVERIFY(clinics[0].isHome);
        QCOMPARE(clinics[0].code, kHomeCode);
        QCOMPARE(clinics[0].uid, QStringLiteral("home-lab"));
        QCOMPARE(clinics[0].appName, cloud::CloudApp::defaultName());
        QCOMPARE(clinics[1].code, QStringLiteral("TWO"));
        QCOMPARE(clinics[2].code, QStringLiteral("THREE"));
        QCOMPARE(clinics[2].name, QStringLiteral("THREE")); // no name in its configuration
        QVERIFY(log.contains(QStringLiteral("[LabClinicService] could not reconnect GONE: ")));
        QVERIFY(!log.contains(QStringLiteral("HALF")));
        // The saved list still holds GONE, TWO, HALF and THREE: a clinic that fails to open now
        // may open another time.
        QCOMPARE(LabClinicService::savedCodes().size(), 4);
        // Each token is used once: the one it got back is stored.
        QVERIFY(m_fx.secrets->entries().value(QStringLiteral("lab_token_TWO")) != twoToken);

        // The same window again: the signed-in apps are reused, no token is spent.
        const QString renewed = m_fx.secrets->entries().value(QStringLiteral("lab_token_TWO"));
        QCOMPARE(ts::waitFor(LabClinicService::loadAll(user)).size(), 3);
        QCOMPARE(m_fx.secrets->entries().value(QStringLiteral("lab_token_TWO")), renewed);
        ts::waitFor(LabClinicService::clearAll());
    }

    void aTokenRenewedByAnotherWindowIsReadAgain()
    {
        // Replaces the fixture's store for this test only, so the last line has to put that one
        // back; later tests look at m_fx.secrets and would otherwise see a store the service no
        // longer uses.
        auto store = std::make_shared<StaleOnceSecretStore>();
        platform::SecretStore::setInstance(store);
        ts::waitFor(LabClinicService::connect(QStringLiteral("TWO"), kLabEmail, kPassword));
        const QString first = store->entries().value(QStringLiteral("lab_token_TWO"));
        // The other window spends the stored token and keeps the one it got back.
        cloud::CloudApp& other = cloud::CloudApp::initializeApp(ts::clinicOptions(m_twoProject), QStringLiteral("other-window"));
        // Signing in spends the first token and returns its successor as the second half of the
        // pair.
        const std::pair<cloud::User, QString> renewed = ts::waitFor(other.directory().signInWithSignInToken(first));
        ts::waitFor(store->write(QStringLiteral("lab_token_TWO"), renewed.second));
        cloud::CloudApp::deleteApp(QStringLiteral("other-window"));
        cleanup();
        // Armed only after the writes above. loadAll then reads the spent token, is refused, reads
        // again and finds the renewed one; without that second read only the home clinic would be
        // left in the list.
        store->staleKey = QStringLiteral("lab_token_TWO");
        store->staleValue = first;

        models::AppUser user;
        user.id = QStringLiteral("home-lab");
        user.role = QStringLiteral("lab");
        const QList<models::LabClinic> clinics = ts::waitFor(LabClinicService::loadAll(user));
        QCOMPARE(clinics.size(), 2);
        QCOMPARE(clinics[1].uid, m_twoLabUid);
        const QString stored = store->entries().value(QStringLiteral("lab_token_TWO"));
        // The renewed token was spent by this sign-in as well, so a third one must be stored by
        // now.
        QVERIFY(stored != first && stored != renewed.second);
        ts::waitFor(LabClinicService::clearAll());
        platform::SecretStore::setInstance(m_fx.secrets);
    }

    void removeEndsTheToken()
    {
        ts::waitFor(LabClinicService::connect(QStringLiteral("TWO"), kLabEmail, kPassword));
        // Copied before the removal, because the stored entry is deleted and the test still needs
        // the token to try it out.
        const QString copy = m_fx.secrets->entries().value(QStringLiteral("lab_token_TWO"));
        // Connecting no longer writes a password entry, but one may still be there; remove has to
        // delete it along with the e-mail and token.
        ts::waitFor(m_fx.secrets->write(QStringLiteral("lab_password_TWO"), QStringLiteral("left by an older program")));
        // Removed from another window, where the clinic's app is not open.
        cleanup();
        ts::waitFor(LabClinicService::remove(QStringLiteral("TWO")));
        QCOMPARE(LabClinicService::savedCodes(), QStringList());
        QCOMPARE(labEntries(*m_fx.secrets), QStringList());
        QVERIFY(!twoApp());

        // A separate app on the same project tries the copied token. Its refusal shows that remove
        // ended the token on the server and did not merely delete the local entry.
        cloud::CloudApp& probe = cloud::CloudApp::initializeApp(ts::clinicOptions(m_twoProject), QStringLiteral("probe"));
        bool signedIn = true;
        try {
            ts::waitFor(probe.directory().signInWithSignInToken(copy));
        } catch (const cloud::CloudError&) {
            signedIn = false;
        }
        // Deleted before the check, since a failing QVERIFY returns at once and cleanup does not
        // know this app's name.
        cloud::CloudApp::deleteApp(QStringLiteral("probe"));
        QVERIFY(!signedIn);
    }
};

ORVANE_TEST(LabClinicServiceTest)
#include "lab_clinic_service_test.moc"
