/*
 * Lets a lab user work for several clinics at once, each with its own named cloud app beside the
 * default one of the home clinic. connect() signs in with a password and stores the email and a
 * sign-in token; loadAll() opens the saved clinics again with those tokens, and remove() ends the
 * token and clears what is kept. The list of codes lives in the preferences and the logins in the
 * secret store, both found by clinic code, so the same cleaned code must be used throughout. Every
 * sign-in is followed by a check of the user's role.
 */
#include "services/lab/lab_clinic_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/storage/preference_store.h"
#include "platform/storage/secret_store.h"
#include "services/failure_text.h"
#include "services/tenant_exception.h"
#include "services/tenant_service.h"

#include <QDebug>
#include <exception>
#include <optional>

namespace services {
namespace {

const QString kCodesKey = QStringLiteral("lab_clinic_codes");
const QString kTag = QStringLiteral("[LabClinicService] ");

// ASCII letters and digits only: QChar's own letter test would also accept accented and non-Latin
// ones.
bool isCodeCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// The named app of the clinic: the one this window already has, else a new one from the configuration.
cloud::CloudApp& clinicApp(const QString& code, const QJsonObject& config)
{
    // An app that already exists is returned as it is, and the configuration passed in is then not
    // used.
    if (cloud::CloudApp* existing = cloud::CloudApp::find(LabClinicService::appName(code)))
        return *existing;
    return cloud::CloudApp::initializeApp(TenantService::optionsFromJson(config), LabClinicService::appName(code));
}

// Only a lab user of that clinic may work on its orders: anyone else is signed out again.
QCoro::Task<void> requireLabUser(cloud::Database database, cloud::UserDirectory directory, QString uid)
{
    const cloud::DocumentRef document = database.collection(QStringLiteral("users")).doc(uid);
    const cloud::DocumentSnapshot snapshot = co_await document.get();
    // The user's document is found by uid; when it is missing, the person counts as not being a
    // lab user.
    if (snapshot.exists() && models::AppUser::fromFirestore(snapshot.id(), snapshot.data()).isLab())
        co_return;
    // Signed out before the exception leaves, so a caller that merely logs it does not keep a
    // signed-in app.
    co_await directory.signOut();
    throw LabClinicException(QStringLiteral("NOT_A_LAB"));
}

QCoro::Task<std::optional<QString>> readSecret(std::shared_ptr<platform::SecretStore> secrets, QString key)
{
    const std::optional<QString> value = co_await secrets->read(key);
    // An empty entry is treated like a missing one, so callers have one case to test.
    if (!value || value->isEmpty())
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<void> removeSecretQuietly(std::shared_ptr<platform::SecretStore> secrets, QString key)
{
    // The failure stops here so that loops over several keys go on to the next one.
    try {
        co_await secrets->remove(key);
    } catch (...) {
        qDebug().noquote() << kTag + QStringLiteral("could not delete ") + key + QStringLiteral(": ")
                + failureText(std::current_exception());
    }
}

// Undoes a connect that failed after its app was made: whatever it wrote, its token and its sign-in go.
QCoro::Task<void> undoConnect(QString code, std::optional<QString> issuedToken)
{
    const auto secrets = platform::SecretStore::instance();
    // There is no app when the connect failed before or while making it; the stored entries are
    // still removed below.
    if (cloud::CloudApp* app = cloud::CloudApp::find(LabClinicService::appName(code))) {
        cloud::UserDirectory directory = app->directory();
        // Set only when the connect got as far as issuing a token. Failing to end it is logged and
        // does not stop the sign-out.
        if (issuedToken) {
            try {
                const QString token = *issuedToken;
                co_await directory.endSignInToken(token);
            } catch (...) {
                qDebug().noquote() << kTag + QStringLiteral("could not end the sign-in token of ") + code
                        + QStringLiteral(": ") + failureText(std::current_exception());
            }
        }
        co_await directory.signOut();
    }
    // Both keys are removed without asking how far the connect got.
    const QStringList written{LabClinicService::emailKey(code), LabClinicService::tokenKey(code)};
    for (const QString& key : written)
        co_await removeSecretQuietly(secrets, key);
    // Looked up again by name rather than through the pointer from before the awaits.
    if (cloud::CloudApp::find(LabClinicService::appName(code)))
        cloud::CloudApp::deleteApp(LabClinicService::appName(code));
}

// The token sign-in of a connected clinic. The token is used once: another window of this computer may
// have used it meanwhile and stored the one it got back, which is read and tried once more.
QCoro::Task<std::pair<cloud::User, QString>> signInWithStoredToken(std::shared_ptr<platform::SecretStore> secrets,
                                                                   cloud::UserDirectory directory, QString code,
                                                                   QString token)
{
    // C++ does not allow co_await inside a catch block, so the failure is carried out of it and
    // the second try happens below.
    std::exception_ptr failure;
    try {
        const std::pair<cloud::User, QString> renewed = co_await directory.signInWithSignInToken(token);
        co_return renewed;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString key = LabClinicService::tokenKey(code);
    const std::optional<QString> again = co_await readSecret(secrets, key);
    // The same token still in the store means no other window renewed it, so the first failure
    // stands. If A failed and the store now holds B, B is tried once and its failure goes to the
    // caller.
    if (!again || *again == token)
        std::rethrow_exception(failure);
    const std::pair<cloud::User, QString> renewed = co_await directory.signInWithSignInToken(*again);
    co_return renewed;
}

// A connected clinic opened again from what this computer keeps; none when its login is not kept.
QCoro::Task<std::optional<models::LabClinic>> reopen(QString code)
{
    const auto secrets = platform::SecretStore::instance();
    const QString emailEntry = LabClinicService::emailKey(code);
    const QString tokenEntry = LabClinicService::tokenKey(code);
    const std::optional<QString> email = co_await readSecret(secrets, emailEntry);
    const std::optional<QString> token = co_await readSecret(secrets, tokenEntry);
    // The email is not used for the sign-in here; its presence only shows that a complete login
    // was kept.
    if (!email || !token)
        co_return std::nullopt;
    const QJsonObject config = co_await TenantService::fetchConfig(code);
    cloud::CloudApp& app = clinicApp(code, config);
    cloud::UserDirectory directory = app.directory();
    const cloud::Database database = app.database();
    QString uid;
    // When this window's app is still signed in, the stored token is not spent and stays as it is.
    if (const std::optional<cloud::User> current = directory.currentUser()) {
        uid = current->uid;
    } else {
        const QString stored = *token;
        const std::pair<cloud::User, QString> renewed = co_await signInWithStoredToken(secrets, directory, code, stored);
        uid = renewed.first.uid;
        const QString next = renewed.second;
        // Stored before the role check, because the old token is used up by now and the next start
        // needs the new one.
        co_await secrets->write(tokenEntry, next);
    }
    // Checked at each reopening, so someone who has lost the lab role since connecting is signed
    // out and the clinic is left out of the list.
    co_await requireLabUser(database, directory, uid);
    co_return LabClinicService::connectedClinic(code, config, uid);
}

models::LabClinic homeClinic(const models::AppUser& user, const std::optional<QString>& code)
{
    // Built from the running session without a sign-in of its own: it uses the default app and the
    // user already signed in. Without a saved code or name these stay empty.
    models::LabClinic home;
    home.code = code.value_or(QString());
    home.name = TenantService::clinicName().value_or(QString());
    home.appName = cloud::CloudApp::defaultName();
    home.uid = user.id;
    home.cloudinaryCloudName = TenantService::cloudinaryCloudName();
    home.cloudinaryApiKey = TenantService::cloudinaryApiKey();
    home.cloudinaryApiSecret = TenantService::cloudinaryApiSecret();
    home.isHome = true;
    return home;
}

} // namespace

QString LabClinicService::appName(const QString& code)
{
    // The code makes the name unique per clinic: "north" gives "lab_clinic_north". Changing the
    // prefix here or in the keys below would lose track of what earlier runs stored.
    return QStringLiteral("lab_clinic_") + code;
}

QString LabClinicService::emailKey(const QString& code)
{
    return QStringLiteral("lab_email_") + code;
}

QString LabClinicService::tokenKey(const QString& code)
{
    return QStringLiteral("lab_token_") + code;
}

QString LabClinicService::passwordKey(const QString& code)
{
    // connect() writes no such entry; remove() deletes it together with the other two.
    return QStringLiteral("lab_password_") + code;
}

QString LabClinicService::cleanCode(const QString& typed)
{
    const QString code = TenantService::normalizeCode(typed);
    if (code.isEmpty())
        throw TenantException(QStringLiteral("INVALID"));
    // Checked after normalising, and one wrong character, such as a slash, refuses the whole code
    // instead of being dropped from it. The code becomes part of app names and storage keys.
    for (const QChar c : code) {
        if (!isCodeCharacter(c))
            throw TenantException(QStringLiteral("INVALID"));
    }
    return code;
}

models::LabClinic LabClinicService::connectedClinic(const QString& code, const QJsonObject& config, const QString& uid)
{
    models::LabClinic clinic;
    clinic.code = code;
    // A configuration without a name shows the clinic under its code.
    clinic.name = TenantService::nameFrom(config).value_or(code);
    clinic.appName = appName(code);
    clinic.uid = uid;
    // Kept in memory for this clinic's result images only; never stored or logged.
    clinic.cloudinaryCloudName = TenantService::secretFrom(config, QStringLiteral("cloudinaryCloudName"));
    clinic.cloudinaryApiKey = TenantService::secretFrom(config, QStringLiteral("cloudinaryApiKey"));
    clinic.cloudinaryApiSecret = TenantService::secretFrom(config, QStringLiteral("cloudinaryApiSecret"));
    clinic.isHome = false;
    return clinic;
}

QStringList LabClinicService::savedCodes()
{
    return platform::PreferenceStore::instance().getStringList(kCodesKey).value_or(QStringList());
}

bool LabClinicService::saveCode(const QString& code)
{
    QStringList codes = savedCodes();
    // Already listed counts as success, so a code is not added twice; false means the preferences
    // could not be written.
    if (codes.contains(code))
        return true;
    codes.append(code);
    return platform::PreferenceStore::instance().setStringList(kCodesKey, codes);
}

QCoro::Task<models::LabClinic> LabClinicService::connect(QString typed, QString email, QString password)
{
    const QString code = cleanCode(typed);
    const std::optional<QString> own = co_await TenantService::savedCode();
    // Refused before anything is fetched or signed in, so a clinic already connected, or the home
    // clinic itself, is not touched by the undo below.
    if ((own && *own == code) || savedCodes().contains(code))
        throw LabClinicException(QStringLiteral("ALREADY_ADDED"));
    // Outside the try block: when this fails, no app or entry has been made and there is nothing
    // to undo.
    const QJsonObject config = co_await TenantService::fetchConfig(code);
    const QString trimmed = email.trimmed();
    // Declared out here so that the undo after the try block can still see the token.
    std::optional<QString> issued;
    std::exception_ptr failure;
    try {
        cloud::CloudApp& app = clinicApp(code, config);
        cloud::UserDirectory directory = app.directory();
        const cloud::Database database = app.database();
        std::optional<cloud::User> account;
        // Whatever made the sign-in fail, a wrong password or a lost connection, the caller gets
        // BAD_LOGIN; the real reason goes to the log.
        try {
            account = co_await directory.signInWithEmailAndPassword(trimmed, password);
        } catch (...) {
            qDebug().noquote() << kTag + QStringLiteral("sign-in failed for ") + code + QStringLiteral(": ")
                    + failureText(std::current_exception());
        }
        if (!account || account->uid.isEmpty())
            throw LabClinicException(QStringLiteral("BAD_LOGIN"));
        co_await requireLabUser(database, directory, account->uid);
        // What the next start signs in with is a token the clinic can revoke, never the password.
        const QString token = co_await directory.issueSignInToken();
        // Noted as soon as it is issued, so that a failure in any later step ends the token as
        // well.
        issued = token;
        const auto secrets = platform::SecretStore::instance();
        const QString emailEntry = emailKey(code);
        const QString tokenEntry = tokenKey(code);
        co_await secrets->write(emailEntry, trimmed);
        co_await secrets->write(tokenEntry, token);
        // The code is saved last, once both entries are written, so the list does not name a
        // clinic whose login was only half stored. A false result is thrown so that it is undone
        // like the other failures.
        if (!saveCode(code))
            throw std::runtime_error("the clinic code could not be saved on this computer");
        co_return connectedClinic(code, config, account->uid);
    } catch (...) {
        failure = std::current_exception();
    }
    // Undone out here because a catch block cannot await; the caller then gets the original
    // failure.
    co_await undoConnect(code, issued);
    std::rethrow_exception(failure);
}

QCoro::Task<QList<models::LabClinic>> LabClinicService::loadAll(models::AppUser user)
{
    const std::optional<QString> ownCode = co_await TenantService::savedCode();
    // The home clinic comes first and is there even when no other clinic can be opened.
    QList<models::LabClinic> clinics{homeClinic(user, ownCode)};
    for (const QString& code : savedCodes()) {
        // Caught per clinic, so one that is out of reach does not hide the others. Its code and
        // login stay stored for the next start; a clinic without a kept login is skipped without a
        // log line.
        try {
            const std::optional<models::LabClinic> clinic = co_await reopen(code);
            if (clinic)
                clinics.append(*clinic);
        } catch (...) {
            qDebug().noquote() << kTag + QStringLiteral("could not reconnect ") + code + QStringLiteral(": ")
                    + failureText(std::current_exception());
        }
    }
    co_return clinics;
}

QCoro::Task<void> LabClinicService::remove(QString code)
{
    // Each step goes on whatever the previous one did: a locked keyring must not keep a cloud app alive.
    auto& preferences = platform::PreferenceStore::instance();
    QStringList codes = savedCodes();
    // Taken off the list first: if a later step fails, the next start no longer tries to open this
    // clinic.
    if (codes.removeOne(code))
        preferences.setStringList(kCodesKey, codes);
    const auto secrets = platform::SecretStore::instance();
    try {
        // Ended where it is checked, so a copy of the stored token signs nobody in.
        const QString tokenEntry = tokenKey(code);
        const std::optional<QString> token = co_await readSecret(secrets, tokenEntry);
        if (token) {
            cloud::CloudApp* app = cloud::CloudApp::find(appName(code));
            // A clinic that could not be opened at the start has no app, yet its token still has
            // to be ended on the server, so an app is made just for that.
            if (!app) {
                const QJsonObject config = co_await TenantService::fetchConfig(code);
                app = &clinicApp(code, config);
            }
            cloud::UserDirectory directory = app->directory();
            const QString ended = *token;
            co_await directory.endSignInToken(ended);
        }
    } catch (...) {
        qDebug().noquote() << kTag + QStringLiteral("could not end the sign-in token of ") + code + QStringLiteral(": ")
                + failureText(std::current_exception());
    }
    // Deleted after the token was read above, since ending it needs its value.
    const QStringList entries{emailKey(code), tokenKey(code), passwordKey(code)};
    for (const QString& key : entries)
        co_await removeSecretQuietly(secrets, key);
    try {
        // This also covers an app made a moment ago only to end the token.
        if (cloud::CloudApp::find(appName(code)))
            cloud::CloudApp::deleteApp(appName(code));
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> LabClinicService::clearAll()
{
    // The loop runs over its own copy of the list, so remove() can shorten the stored one without
    // a code being skipped.
    for (const QString& code : savedCodes())
        co_await remove(code);
}

} // namespace services
