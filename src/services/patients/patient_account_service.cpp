/*
 * Makes or links portal logins in the clinic's user directory and keeps those that could not be
 * made for a later try. createOrLinkAccount queues its calls and runs _createOrLink on a separate
 * worker app, then writes the login's e-mail to the patient. createOrKeepPending falls back to
 * keepPending, which puts the password in the local secret store and a mark on the patient;
 * makePendingLogin later reads both, makes the login and clears them. Resetting a password goes
 * through a directory function instead and needs a signed-in user.
 */
#include "services/patients/patient_account_service.h"

#include "config/outside_services_settings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/crypto/secure_random.h"
#include "platform/storage/secret_store.h"
#include "services/default_clinic_database.h"
#include "services/directory_function_call.h"
#include "services/failure_text.h"
#include "services/patients/patient_service.h"
#include "services/state_error.h"
#include "utils/phone_format.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <stdexcept>

namespace services {

namespace {

// Leaves out i, l, o, 0 and 1, which are easily mistaken for one another when a password is read
// out or copied by hand.
const QString kPortalPasswordSymbols = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");

// keepPending writes under this key and makePendingLogin reads and removes it; a changed form
// would lose passwords already kept, and those logins would get new ones.
QString pendingPasswordKey(const QString& patientId)
{
    return QStringLiteral("portalPendingPassword/") + patientId;
}

// The end of the last create-or-link call of this window; the next one starts after it.
std::optional<QFuture<void>>& portalAccountQueueTail()
{
    static std::optional<QFuture<void>> tail;
    return tail;
}

// Finishes its turn in the queue however the call ends.
struct PortalAccountTurn {
    std::shared_ptr<QPromise<void>> done;
    ~PortalAccountTurn() { done->finish(); }
};

} // namespace

PatientAccountService::PatientAccountService()
    : PatientAccountService(defaultClinicDatabase())
{
}

PatientAccountService::PatientAccountService(cloud::Database database)
    : m_database(std::move(database))
{
}

QString PatientAccountService::workerAppName()
{
    return QStringLiteral("portal_account_worker");
}

QString PatientAccountService::emailForPhone(const QString& phone)
{
    return utils::phone::localDigits(phone) + QLatin1Char('@') + OutsideServicesSettings::portalMailDomain();
}

QString PatientAccountService::generatePassword()
{
    // With 31 symbols, 256 % 31 is 8 and usable is 248, so each symbol stands for exactly eight
    // byte values. Byte 100 gives index 7, "h"; byte 250 is skipped. Skipped bytes may use up a
    // batch of 16, hence the outer loop.
    const int symbols = int(kPortalPasswordSymbols.size());
    // Bytes at or above the largest multiple of the alphabet's size are skipped, so every symbol is as likely.
    const int usable = 256 - 256 % symbols;
    QString password;
    while (password.size() < passwordLength) {
        const QByteArray random = platform::SecureRandom::bytes(16);
        for (const char byte : random) {
            const int value = int(uchar(byte));
            if (value < usable && password.size() < passwordLength)
                password.append(kPortalPasswordSymbols.at(value % symbols));
        }
    }
    return password;
}

QCoro::Task<PortalAccountResult> PatientAccountService::createOrLinkAccount(std::optional<QString> password,
                                                                            QString patientId, QString phone) const
{
    const cloud::Database database = m_database;
    // Checked before joining the queue, so a call without a phone neither waits nor holds up
    // others.
    if (utils::phone::localDigits(phone).isEmpty())
        throw std::invalid_argument("Patient phone is required for a portal account.");
    const QString email = emailForPhone(phone);
    const QString chosen = password && !password->isEmpty() ? *password : generatePassword();

    // The old tail is read and the new one set with no wait in between. With calls A, B and C, B
    // waits for A and C for B; if the tail were set only after waiting, B and C could both wait
    // for A and then share the worker app.
    const std::optional<QFuture<void>> previous = portalAccountQueueTail();
    PortalAccountTurn turn{std::make_shared<QPromise<void>>()};
    turn.done->start();
    portalAccountQueueTail() = turn.done->future();
    if (previous) {
        QFuture<void> before = *previous;
        co_await before;
    }
    // Awaited here rather than handed on, so that turn lives until the work is done.
    co_return co_await _createOrLink(database, chosen, email, patientId);
}

QCoro::Task<PortalAccountResult> PatientAccountService::_createOrLink(cloud::Database database, QString password,
                                                                      QString email, QString patientId)
{
    const QString name = workerAppName();
    // Stays false when the directory reports the address as taken; the call then goes on and only
    // links the patient.
    bool created = false;
    try {
        cloud::CloudApp* worker = cloud::CloudApp::find(name);
        if (!worker) {
            const cloud::CloudApp* main = cloud::CloudApp::find();
            if (!main)
                throw cloud::CloudError(QStringLiteral("no-app"), QStringLiteral("No clinic cloud app is initialised."));
            worker = &cloud::CloudApp::initializeApp(main->options(), name);
        }
        cloud::UserDirectory directory = worker->directory();
        try {
            co_await directory.createUserWithEmailAndPassword(email, password);
            created = true;
        } catch (const cloud::CloudError& error) {
            // The phone's portal login exists already (a directory without portal logins of its own says
            // only that the address is taken).
            if (error.code() != QLatin1String("email-held-by-portal-login")
                && error.code() != QLatin1String("email-already-in-use"))
                throw;
        }
        co_await directory.signOut();
    } catch (...) {
        // The worker is deleted on failure too, so no half-used app or sign-in is left for the
        // next call to find.
        cloud::CloudApp::deleteApp(name);
        throw;
    }
    cloud::CloudApp::deleteApp(name);

    // Written through the caller's database, not the worker app, which is already deleted.
    const PatientService patients(database);
    const cloud::ValueMap portalEmail{{QStringLiteral("portalEmail"), email}};
    co_await patients.updatePatient(patientId, portalEmail);
    PortalAccountResult result;
    result.created = created;
    // For an existing login the chosen password was never set, so returning it would show one that
    // does not work.
    if (created)
        result.password = password;
    co_return result;
}

QString PatientAccountService::pendingKey()
{
    return models::PatientKeys::portalLoginPending;
}

QCoro::Task<void> PatientAccountService::keepPending(QString patientId, QString password) const
{
    const cloud::Database database = m_database;
    if (!password.isEmpty()) {
        const std::shared_ptr<platform::SecretStore> secrets = platform::SecretStore::instance();
        try {
            // Stored before the mark is written, so whoever sees the mark on this computer finds
            // the password already there.
            co_await secrets->write(pendingPasswordKey(patientId), password);
        } catch (...) {
            // Without a store the login is made later with a new password, shown then.
        }
    }
    const PatientService patients(database);
    const cloud::ValueMap pending{{pendingKey(), true}};
    co_await patients.updatePatient(patientId, pending);
}

QCoro::Task<std::optional<PortalAccountResult>> PatientAccountService::createOrKeepPending(
    std::optional<QString> password, QString patientId, QString phone) const
{
    const PatientAccountService self(m_database);
    // Chosen here and not left to createOrLinkAccount, so that the password kept as pending is the
    // same one that was tried.
    const QString chosen = password && !password->isEmpty() ? *password : generatePassword();
    std::exception_ptr failure;
    try {
        const std::optional<QString> given = chosen;
        co_return co_await self.createOrLinkAccount(given, patientId, phone);
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const cloud::CloudError& error) {
        // What was typed is refused: the person mends it in the dialog, a later try would be refused again.
        if (error.code() == QLatin1String("weak-password") || error.code() == QLatin1String("invalid-email"))
            throw;
        // Only remembered, since keepPending has to be awaited and a catch block cannot do that.
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("[portal] login kept pending: ") + failureText(failure);
    co_await self.keepPending(patientId, chosen);
    co_return std::nullopt;
}

QCoro::Task<std::optional<PendingPortalLogin>> PatientAccountService::makePendingLogin(QString patientId) const
{
    const cloud::Database database = m_database;
    const cloud::DocumentRef ref = database.collection(models::PatientKeys::collection).doc(patientId);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.exists())
        co_return std::nullopt;
    const models::Patient patient = models::Patient::fromFirestore(snapshot.id(), snapshot.data());
    if (!patient.portalLoginPending)
        co_return std::nullopt;
    const std::shared_ptr<platform::SecretStore> secrets = platform::SecretStore::instance();
    std::optional<QString> password;
    try {
        // An unreadable store leaves password empty, and createOrLinkAccount then generates one.
        password = co_await secrets->read(pendingPasswordKey(patientId));
    } catch (...) {
    }
    const PatientAccountService self(database);
    PendingPortalLogin made;
    made.fullName = patient.fullName;
    made.phone = patient.phone;
    made.result = co_await self.createOrLinkAccount(password, patientId, patient.phone);
    const PatientService patients(database);
    const cloud::ValueMap done{{pendingKey(), cloud::FieldValue::deleteField()}};
    // The mark goes before the stored password. If this write fails, the login stays pending and
    // its password is still there for the next try.
    co_await patients.updatePatient(patientId, done);
    try {
        // A failure is ignored because the login is made by now; makePendingLogin does not read a
        // leftover password while the mark is absent.
        co_await secrets->remove(pendingPasswordKey(patientId));
    } catch (...) {
    }
    co_return made;
}

QCoro::Task<void> PatientAccountService::resetPortalPassword(QString newPassword, QString phone) const
{
    if (newPassword.size() < 6)
        throw std::invalid_argument("Password must be at least 6 characters.");
    cloud::CloudApp* app = cloud::CloudApp::find();
    cloud::UserDirectory directory = app ? app->directory() : cloud::UserDirectory();
    // Uses the main app, where the staff are signed in, not the worker. Without an app the test
    // stops at !app, so the default-made directory is not asked for a user.
    if (!app || !directory.currentUser())
        throw StateError(QStringLiteral("Not signed in."));
    const QString code = co_await requireSavedCode();
    const QString token = co_await directory.getIdToken();
    if (token.isEmpty())
        throw StateError(QStringLiteral("Could not get an auth token — please re-login."));
    const QString failurePrefix = QStringLiteral("Password reset failed");
    const QByteArray body = orderedJsonObject({{QStringLiteral("code"), code},
                                               {QStringLiteral("phone"), utils::phone::localDigits(phone)},
                                               {QStringLiteral("newPassword"), newPassword},
                                               {QStringLiteral("idToken"), token}});
    const QString function = QStringLiteral("resetPortalPassword");
    const platform::HttpResponse response = co_await callDirectoryFunction(function, body, failurePrefix);
    failUnlessOk(response, failurePrefix);
}

} // namespace services
