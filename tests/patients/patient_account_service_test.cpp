/*
 * Runs the portal account service against its own cloud project in each test and checks what it
 * returns, what it writes to patient documents and what it sends to the password reset endpoint.
 * init() sets the mail domain and opens the app, the tests add bare patient documents and drive
 * the service's coroutines through ts::waitFor, and cleanup() undoes both. Phone numbers tie the
 * cases together: differently written forms must reduce to one national number, which names the
 * account. Refusals are compared as exception text through portalFailureOf.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/preference_store.h"
#include "services/patients/patient_account_service.h"
#include "services/state_error.h"
#include "support/loopback_server.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using services::PatientAccountService;
using services::PortalAccountResult;
namespace ts = testing_support;

namespace {

// Waits for the task and gives back the text of the Error it throws, or a null string when it
// finishes normally. An exception of another type is not caught here and so fails the test.
template <class Error, class T>
QString portalFailureOf(QCoro::Task<T> task)
{
    try {
        ts::waitFor(std::move(task));
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

class PatientAccountServiceTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    // Filled by init() and emptied by cleanup() before the apps are deleted, so the handle does
    // not outlive its app.
    cloud::Database m_db;

    QString addPatientDoc(const QString& phone)
    {
        return ts::waitFor(m_db.collection(QStringLiteral("patients")).add({{"fullName", "P"}, {"phone", phone}})).id();
    }
    // A field that is not there reads as an empty string, which is how the refusal test sees that
    // no account was linked.
    QString portalEmailOf(const QString& id)
    {
        return ts::waitFor(m_db.doc(QStringLiteral("patients/") + id).get()).data().value(QStringLiteral("portalEmail")).toString();
    }

private slots:
    void init()
    {
        qputenv("ORVANE_PORTAL_MAIL_DOMAIN", "portal.test");
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        m_db = m_app->database();
    }
    void cleanup()
    {
        qunsetenv("ORVANE_PORTAL_MAIL_DOMAIN");
        m_db = {};
        m_app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }

    void passwordsUseTheClearAlphabet()
    {
        // The pattern leaves out i, l, o, 0 and 1. With 23 letters and 8 digits left, even draws
        // give 31^8, about 850 billion passwords, so a repeat among 200 is next to impossible.
        const QRegularExpression shape(QStringLiteral("^[a-hjkmnp-z2-9]{8}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString password = PatientAccountService::generatePassword();
            QVERIFY2(shape.match(password).hasMatch(), qPrintable(password));
            seen.insert(password);
        }
        QCOMPARE(seen.size(), 200);
    }

    void onePhoneOneAccountSharedByItsPatients()
    {
        const PatientAccountService service(m_db);
        const QString first = addPatientDoc(QStringLiteral("7501234567"));
        const QString second = addPatientDoc(QStringLiteral("7501234567"));
        // An empty password makes the service generate one, hence the length of 8 expected below.
        const PortalAccountResult created = ts::waitFor(service.createOrLinkAccount(QString(), first, QStringLiteral("0750 123 4567")));
        QVERIFY(created.created);
        QCOMPARE(created.password.value_or(QString()).size(), 8);
        QVERIFY(!cloud::CloudApp::find(PatientAccountService::workerAppName()));
        QVERIFY(!m_app->directory().currentUser()); // the staff sign-in is untouched

        // The account exists by now, so no password comes back: it keeps the one from the first
        // call, as the sign-in at the end proves.
        const PortalAccountResult linked = ts::waitFor(service.createOrLinkAccount(std::nullopt, second, QStringLiteral("+964 750 123 4567")));
        QVERIFY(!linked.created);
        QVERIFY(!linked.password);
        QCOMPARE(portalEmailOf(first), QStringLiteral("7501234567@portal.test"));
        QCOMPARE(portalEmailOf(second), portalEmailOf(first));
        // The account answers to the password it was made with.
        cloud::UserDirectory directory = m_app->directory();
        // Signing in sets the current user, so this has to stay after the check that there is
        // none.
        QCOMPARE(ts::waitFor(directory.signInWithEmailAndPassword(QStringLiteral("7501234567@portal.test"), *created.password)).email,
                 QStringLiteral("7501234567@portal.test"));
    }

    void callsAtOnceRunOneAfterTheOther()
    {
        const PatientAccountService service(m_db);
        const QString a = addPatientDoc(QStringLiteral("7700000001"));
        const QString b = addPatientDoc(QStringLiteral("7700000001"));
        // QCoro tasks start running when they are created, so both calls are under way before
        // either is awaited. The given passwords differ to show which call made the account.
        QCoro::Task<PortalAccountResult> first = service.createOrLinkAccount(QStringLiteral("given-1"), a, QStringLiteral("07700000001"));
        QCoro::Task<PortalAccountResult> second = service.createOrLinkAccount(QStringLiteral("given-2"), b, QStringLiteral("07700000001"));
        const PortalAccountResult one = ts::waitFor(std::move(first));
        const PortalAccountResult two = ts::waitFor(std::move(second));
        QVERIFY(one.created);
        QCOMPARE(one.password, std::optional<QString>(QStringLiteral("given-1")));
        // The second call has to see the account made by the first and link to it, which needs the
        // two to run in turn.
        QVERIFY(!two.created);
        QVERIFY(!cloud::CloudApp::find(PatientAccountService::workerAppName()));
    }

    void refusalsLeaveTheDocumentAlone()
    {
        const PatientAccountService service(m_db);
        // "+964" is a country code with no number behind it, so nothing is left to name an
        // account.
        QCOMPARE(portalFailureOf<std::invalid_argument>(service.createOrLinkAccount(QString(), QStringLiteral("x"), QStringLiteral("+964"))),
                 QStringLiteral("Patient phone is required for a portal account."));
        // A weak password is refused by the directory: nothing written, no worker left behind.
        const QString id = addPatientDoc(QStringLiteral("7509999999"));
        // Any non-empty message will do, as its wording comes from the directory.
        QVERIFY(!portalFailureOf<cloud::CloudError>(service.createOrLinkAccount(QStringLiteral("abc"), id, QStringLiteral("7509999999"))).isEmpty());
        QCOMPARE(portalEmailOf(id), QString());
        QVERIFY(!cloud::CloudApp::find(PatientAccountService::workerAppName()));
    }

    void resetChecksInOrderAndSendsTheNationalNumber()
    {
        ts::LoopbackServer directoryServer;
        directoryServer.setResponse(QStringLiteral("/resetPortalPassword"), {500, {}, "boom"});
        qputenv("ORVANE_DIRECTORY_BASE", directoryServer.url().toString(QUrl::StripTrailingSlash).toUtf8());
        // A failing QCOMPARE returns from the test at once; the guard clears the variable on that
        // path too.
        const auto unset = qScopeGuard([] { qunsetenv("ORVANE_DIRECTORY_BASE"); });
        const PatientAccountService service(m_db);

        // From here each step meets one more condition, so the next refusal in line shows:
        // password length (5 is too short, 6 passes), then sign-in, then clinic code. The code
        // must be unset when the test starts.
        QCOMPARE(portalFailureOf<std::invalid_argument>(service.resetPortalPassword(QStringLiteral("12345"), QStringLiteral("0750"))),
                 QStringLiteral("Password must be at least 6 characters."));
        QCOMPARE(portalFailureOf<services::StateError>(service.resetPortalPassword(QStringLiteral("123456"), QStringLiteral("0750"))),
                 QStringLiteral("Not signed in."));
        ts::addStaff(*m_app, QStringLiteral("rita@clinic.test"), QStringLiteral("secret-123"), QStringLiteral("receptionist"));
        ts::waitFor(m_app->directory().signInWithEmailAndPassword(QStringLiteral("rita@clinic.test"), QStringLiteral("secret-123")));
        QCOMPARE(portalFailureOf<services::StateError>(service.resetPortalPassword(QStringLiteral("123456"), QStringLiteral("0750"))),
                 QStringLiteral("No clinic code saved on this device."));
        // None of the three refusals may reach the server.
        QVERIFY(directoryServer.requests().isEmpty());

        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("DEMO"));
        QCOMPARE(portalFailureOf<std::runtime_error>(service.resetPortalPassword(QStringLiteral("n3w-pass"), QStringLiteral("+964 750 123 4567"))),
                 QStringLiteral("Password reset failed (500: boom)"));
        const QString token = ts::waitFor(m_app->directory().getIdToken());
        // The body is compared as bytes, so the order of the keys counts as well as their values.
        // The phone goes out as 7501234567, without +964 and blanks.
        QCOMPARE(directoryServer.requests().first().body,
                 ("{\"code\":\"DEMO\",\"phone\":\"7501234567\",\"newPassword\":\"n3w-pass\",\"idToken\":\"" + token + "\"}").toUtf8());
        // The same call now gets a 200; success has no result to compare, so the test passes if
        // nothing is thrown.
        directoryServer.setResponse(QStringLiteral("/resetPortalPassword"), {200, {}, "{}"});
        ts::waitFor(service.resetPortalPassword(QStringLiteral("n3w-pass"), QStringLiteral("07501234567")));
    }
};

// The class has Q_OBJECT and is declared in a .cpp, so its generated moc code has to be included
// below it.
ORVANE_TEST(PatientAccountServiceTest)
#include "patient_account_service_test.moc"
