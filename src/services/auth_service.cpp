/*
 * Signs clinic staff in and out and manages their accounts, each made of a login in the user
 * directory and a `users` record under the same uid that carries the role. The public methods
 * mostly hand copies of the clients and arguments to free coroutines, so a running task does not
 * depend on the service object. Adding or removing staff first requires the administrator and then
 * clears the process-wide doctor list. Where a login and its record are created together, a
 * failure after the login exists leads to an attempt to delete that login again.
 */
#include "services/auth_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/net/http_response.h"
#include "platform/storage/secret_store.h"
#include "services/account_moves.h"
#include "services/directory_function_call.h"
#include "services/failure_text.h"
#include "services/server_first_admin.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"
#include "services/stored_keys.h"
#include "services/tenant_service.h"

#include <QDebug>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace services {

using models::AppUser;

namespace {

const QString kUsersCollection = QStringLiteral("users");
// The existence of this document alone says that the first administrator has been set up; the code
// here writes its fields but reads none of them.
const QString kBootstrapDocument = QStringLiteral("clinic_settings/admin_bootstrap");
// Name of the second cloud app that staffAccount opens for one account creation and deletes
// afterwards.
const QString kAccountCreatorApp = QStringLiteral("account_creator");

// A read that began before the list was cleared (staff added or removed meanwhile) must not store what it read
// as fresh: each clear starts a new generation, and only a read of the current one is kept.
struct DoctorListCache {
    // Stored together with `time`. Serving from the cache needs both, but after a failed read the
    // list alone is enough, whatever its age.
    std::optional<QList<AppUser>> list;
    std::optional<QDateTime> time;
    quint64 generation = 0;

    void clear()
    {
        list.reset();
        time.reset();
        // Counts up even when the list was already empty, because a read may be under way at that
        // moment and must still be kept from storing its result.
        ++generation;
    }
};

// One list for the whole process: what one AuthService reads answers the others too, until a clear
// or its age ends it.
DoctorListCache& doctorCache()
{
    static DoctorListCache cache;
    return cache;
}

// Holds the test clock and stays empty until setClockForTesting fills it; while it is empty, now()
// uses the system clock.
std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> now;
    return now;
}

// Measures only the age of the doctor list. newRecord takes the system time directly, so a test
// clock does not move createdAt.
QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

cloud::CloudError noApp()
{
    return cloud::CloudError(QStringLiteral("no-app"), QStringLiteral("No clinic cloud app is initialised."));
}

// Throws "no-app" instead of answering null, so callers can use the reference at once.
cloud::CloudApp& defaultApp()
{
    cloud::CloudApp* app = cloud::CloudApp::find();
    if (!app)
        throw noApp();
    return *app;
}

QList<AppUser> usersOf(const cloud::QuerySnapshot& snapshot)
{
    QList<AppUser> users;
    users.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& document : snapshot.docs())
        users.append(AppUser::fromFirestore(document.id(), document.data()));
    return users;
}

// Compares by character code and not by the rules of a language, so "Zed" comes before "adam".
// Equal names keep the order in which the database gave them.
void sortByName(QList<AppUser>& users)
{
    std::stable_sort(users.begin(), users.end(),
                     [](const AppUser& a, const AppUser& b) { return a.displayName < b.displayName; });
}

// The record's id is the uid of the login. readAppUser relies on this to find the record of
// whoever has signed in.
AppUser newRecord(const QString& uid, const QString& email, const QString& displayName, const QString& role)
{
    AppUser user;
    user.id = uid;
    user.email = email;
    user.displayName = displayName;
    user.role = role;
    user.createdAt = QDateTime::currentDateTime();
    return user;
}

QByteArray staffPasswordBody(const QString& code, const QString& targetUid, const QString& newPassword,
                             const QString& token)
{
    return orderedJsonObject({{QStringLiteral("code"), code},
                              {QStringLiteral("targetUid"), targetUid},
                              {QStringLiteral("newPassword"), newPassword},
                              {QStringLiteral("idToken"), token}});
}

// The steps below are free coroutines over copies of the clients, never over the AuthService itself.

QCoro::Task<std::optional<AppUser>> readAppUser(cloud::Database database, QString uid)
{
    const cloud::DocumentRef document = database.collection(kUsersCollection).doc(uid);
    const cloud::DocumentSnapshot snapshot = co_await document.get();
    // A login without a `users` record is not an error but an empty answer, which the sign-in
    // functions pass on without storing any credentials.
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return AppUser::fromFirestore(snapshot.id(), snapshot.data());
}

// Staff accounts are the administrator's to manage: checked here from the signed-in user's own record, and
// again where the data lives, so the rule holds whatever the screen shows.
QCoro::Task<void> requireClinicOwner(AuthService::Clients c)
{
    const SignedInStaff staff(c.database, c.directory);
    co_await staff.requireOwner(QStringLiteral("Only the clinic's administrator manages staff accounts."));
}

// What the next start signs in with: the e-mail and a sign-in token (never the password), the token issued
// now unless one came with a silent sign-in.
QCoro::Task<void> storeCredentials(AuthService::Clients c, QString email, std::optional<QString> token)
{
    // Failures are logged and go no further: the sign-in that led here has already succeeded, and
    // what is lost is the silent sign-in at the next start.
    try {
        QString kept;
        if (token)
            kept = *token;
        else
            kept = co_await c.directory.issueSignInToken();
        co_await c.secrets->write(StoredKeys::savedEmail, email);
        co_await c.secrets->write(StoredKeys::savedToken, kept);
        // Removed last, so the older entry goes only after the e-mail and the token that take its
        // place have both been written.
        co_await c.secrets->remove(StoredKeys::legacySavedPassword);
    } catch (...) {
        qDebug().noquote() << "[AuthService] storeCredentials error: " + failureText(std::current_exception());
    }
}

// An empty answer means that the directory gave no uid or that the login has no `users` record.
// Errors of the directory and of the record read reach the caller, unlike a failure to store the
// credentials.
QCoro::Task<std::optional<AppUser>> signInWith(AuthService::Clients c, QString email, QString password)
{
    const QString trimmed = email.trimmed();
    const cloud::User account = co_await c.directory.signInWithEmailAndPassword(trimmed, password);
    if (account.uid.isEmpty())
        co_return std::nullopt;
    const std::optional<AppUser> user = co_await readAppUser(c.database, account.uid);
    if (user)
        co_await storeCredentials(c, trimmed, std::nullopt);
    co_return user;
}

// Tries two ways. If the directory already holds a user, only the record is read, and a failure
// there reaches the caller. Otherwise the saved e-mail and token are used, and a failure on that
// way is logged and answered as nobody signed in.
QCoro::Task<std::optional<AppUser>> silentSignIn(AuthService::Clients c)
{
    const std::optional<cloud::User> current = c.directory.currentUser();
    if (current) {
        const std::optional<AppUser> user = co_await readAppUser(c.database, current->uid);
        co_return user;
    }
    std::exception_ptr failure;
    try {
        const std::optional<QString> email = co_await c.secrets->read(StoredKeys::savedEmail);
        const std::optional<QString> token = co_await c.secrets->read(StoredKeys::savedToken);
        // Nothing saved, as after signing out, is an ordinary start and not a failure, so it is
        // not logged.
        if (!email || email->isEmpty() || !token || token->isEmpty())
            co_return std::nullopt;
        // The token is used once: the directory answers with the one that replaces it.
        const std::pair<cloud::User, QString> renewed = co_await c.directory.signInWithSignInToken(*token);
        const std::optional<AppUser> user = co_await readAppUser(c.database, renewed.first.uid);
        // The saved token is spent by now, so its replacement has to be stored for the next silent
        // sign-in to work. Passing it along also spares storeCredentials from asking for another
        // one.
        if (user)
            co_await storeCredentials(c, *email, renewed.second);
        co_return user;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << "[AuthService] trySilentSignIn error: " + failureText(failure);
    co_return std::nullopt;
}

// The order matters: the token must be read and ended before it is removed from the store, and the
// directory's own sign-out comes last. Failures of the first two steps are logged, so only a
// failure of that last step reaches the caller.
QCoro::Task<void> signOutOf(AuthService::Clients c)
{
    try {
        // Ended where it is checked, so a copy of the stored token signs nobody in.
        const std::optional<QString> token = co_await c.secrets->read(StoredKeys::savedToken);
        if (token && !token->isEmpty())
            co_await c.directory.endSignInToken(*token);
    } catch (...) {
        qDebug().noquote() << "[AuthService] clearCredentials error: " + failureText(std::current_exception());
    }
    // A try block of its own, so a directory that cannot end the token does not keep the saved
    // entries from being removed.
    try {
        co_await c.secrets->remove(StoredKeys::savedEmail);
        co_await c.secrets->remove(StoredKeys::savedToken);
        co_await c.secrets->remove(StoredKeys::legacySavedPassword);
    } catch (...) {
        qDebug().noquote() << "[AuthService] clearCredentials error: " + failureText(std::current_exception());
    }
    co_await c.directory.signOut();
}

// Administrators belong to the list as well; practisingFrom leaves them out again as soon as one
// user has the doctor role.
cloud::ValueList doctorRoles()
{
    cloud::ValueList roles;
    roles.append(models::Roles::doctor);
    roles.append(models::Roles::admin);
    return roles;
}

// Answers from the cache while it is young enough, then from the database, and after a failed read
// from the last list kept. The error reaches the caller only when there is no such list.
// forceRefresh skips the first step but not the fallback.
QCoro::Task<QList<AppUser>> doctorUsers(cloud::Database database, bool forceRefresh)
{
    const DoctorListCache& cache = doctorCache();
    // The limit is in seconds and the age in milliseconds, hence the factor. With a limit of 60, a
    // list aged 59999 ms is served and one aged 60000 ms is read again.
    if (!forceRefresh && cache.list && cache.time && cache.time->msecsTo(now()) < AuthService::doctorListSeconds * 1000) {
        const QList<AppUser> cached = *cache.list;
        co_return cached;
    }
    const cloud::Query query =
        database.collection(kUsersCollection).where(QStringLiteral("role"), cloud::Op::In, doctorRoles());
    // Noted before the query is sent, so that a clear during the wait can be noticed when the
    // answer arrives.
    const quint64 generation = doctorCache().generation;
    std::exception_ptr failure;
    try {
        const cloud::QuerySnapshot snapshot = co_await query.get();
        QList<AppUser> users = usersOf(snapshot);
        sortByName(users);
        // If 4 was noted and a clear has made it 5, the users just read are still returned to this
        // caller but are not stored for the next one.
        if (doctorCache().generation == generation) {
            doctorCache().list = users;
            doctorCache().time = now();
        }
        co_return users;
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale list serves better than none while the database cannot answer.
    if (doctorCache().list) {
        const QList<AppUser> previous = *doctorCache().list;
        co_return previous;
    }
    // Reached only through the catch block, because a successful read returns inside the try; so
    // there is an exception to rethrow here.
    std::rethrow_exception(failure);
}

// An error answers false: while the state cannot be read, the set-up counts as closed, and
// firstAdmin refuses to create an account.
QCoro::Task<bool> firstAdminOpen(AuthService::Clients c)
{
    try {
        // With a database server the server itself is asked; otherwise the set-up is open as long
        // as the marker document does not exist.
        if (c.directory.onDatabaseServer())
            co_return co_await serverFirstAdminOpen();
        const cloud::DocumentRef document = c.database.doc(kBootstrapDocument);
        const cloud::DocumentSnapshot marker = co_await document.get();
        co_return !marker.exists();
    } catch (...) {
        qDebug().noquote() << "[AuthService] isFirstAdminOpen error: " + failureText(std::current_exception());
    }
    co_return false;
}

// Creates the login, then the administrator's record, then the marker that closes the set-up. It
// asks firstAdminOpen itself, so a screen that was opened earlier cannot start a second set-up
// once the marker is there.
QCoro::Task<std::optional<AppUser>> firstAdmin(AuthService::Clients c, QString displayName, QString email,
                                               QString password)
{
    const bool open = co_await firstAdminOpen(c);
    if (!open)
        throw StateError(QStringLiteral("first_admin_closed"));
    const QString trimmed = email.trimmed();
    cloud::User account;
    // On the server the account is created first and the uid comes from signing in to it;
    // otherwise creating the account already answers with its user.
    if (c.directory.onDatabaseServer()) {
        co_await createServerFirstAdmin(trimmed, password);
        account = co_await c.directory.signInWithEmailAndPassword(trimmed, password);
    } else {
        account = co_await c.directory.createUserWithEmailAndPassword(trimmed, password);
    }
    if (account.uid.isEmpty())
        co_return std::nullopt;
    const AppUser user = newRecord(account.uid, trimmed, displayName, models::Roles::admin);

    std::exception_ptr failure;
    try {
        const cloud::DocumentRef document = c.database.collection(kUsersCollection).doc(user.id);
        const cloud::ValueMap fields = user.toMap();
        co_await document.set(fields);
        // Administrators are part of the cached doctor list, so a list read before this point
        // would lack the new one.
        doctorCache().clear();
        // The marker is written only after the record. The other way round, a failure between the
        // two would close the set-up with no administrator recorded.
        const cloud::DocumentRef markerDocument = c.database.doc(kBootstrapDocument);
        cloud::ValueMap marker;
        marker.insert(QStringLiteral("done"), true);
        marker.insert(QStringLiteral("adminUid"), user.id);
        marker.insert(QStringLiteral("createdAt"), cloud::FieldValue::serverTimestamp());
        co_await markerDocument.set(marker);
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is held here and the
        // clean-up runs after the block.
        failure = std::current_exception();
    }
    if (failure) {
        // Without its marker the set-up stays open; the account must go so its e-mail can be used again.
        try {
            // An error of the clean-up itself is dropped, so the caller receives the one that
            // caused it.
            co_await c.directory.deleteCurrentUser();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // Leaves the new administrator signed out and with nothing stored for a silent sign-in; an
    // ordinary signIn then does both.
    co_await c.directory.signOut();
    co_return user;
}

// Creating an account makes it the current user of the directory client that created it. A second
// cloud app does this here, so the administrator stays signed in on the default one.
QCoro::Task<std::optional<AppUser>> staffAccount(AuthService::Clients c, QString displayName, QString email,
                                                 QString password, QString role)
{
    co_await requireClinicOwner(c);
    cloud::CloudApp* creator = cloud::CloudApp::find(kAccountCreatorApp);
    // The new app gets the default app's options, so the login is created in the same clinic's
    // directory. An app still registered under the name is used again.
    if (!creator)
        creator = &cloud::CloudApp::initializeApp(defaultApp().options(), kAccountCreatorApp);
    // A copy of the handle: the app object itself may be deleted while a step waits.
    cloud::UserDirectory creatorDirectory = creator->directory();
    const QString trimmed = email.trimmed();

    std::exception_ptr failure;
    bool accountCreated = false;
    std::optional<AppUser> user;
    try {
        const cloud::User account = co_await creatorDirectory.createUserWithEmailAndPassword(trimmed, password);
        if (!account.uid.isEmpty()) {
            // Set only once a uid has come back. If the creation itself is refused, there is no
            // new account and the clean-up below must not run.
            accountCreated = true;
            user = newRecord(account.uid, trimmed, displayName, role);
            // Written through the administrator's own database client, not through the app in
            // which the new account is signed in.
            const cloud::DocumentRef document = c.database.collection(kUsersCollection).doc(user->id);
            const cloud::ValueMap fields = user->toMap();
            co_await document.set(fields);
            doctorCache().clear();
            co_await creatorDirectory.signOut();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && accountCreated) {
        // An account without its `users` document could never sign in, yet would hold its e-mail for ever.
        try {
            co_await creatorDirectory.deleteCurrentUser();
        } catch (...) {
        }
    }
    // Runs after success and after failure alike, which is why the exception is held until the
    // next step and not thrown straight from the block.
    cloud::CloudApp::deleteApp(kAccountCreatorApp);
    if (failure)
        std::rethrow_exception(failure);
    co_return user;
}

// Compares the two halves of each account: it collects the uids of all `users` records, asks the
// directory in one call which of them have logins, and answers the rest in the order of the
// records.
QCoro::Task<QStringList> withoutLogin(AuthService::Clients c)
{
    co_await requireClinicOwner(c);
    const cloud::CollectionRef collection = c.database.collection(kUsersCollection);
    const cloud::QuerySnapshot snapshot = co_await collection.get();
    QStringList uids;
    for (const cloud::DocumentSnapshot& document : snapshot.docs())
        uids.append(document.id());
    const QStringList withAccounts = co_await c.directory.uidsWithAccounts(uids);
    QStringList without;
    for (const QString& uid : uids) {
        if (!withAccounts.contains(uid))
            without.append(uid);
    }
    co_return without;
}

// Creates a login under the uid of an existing record, so whatever refers to that uid still fits.
// The record is looked up first; without it the call ends with "not-found" and no login is made.
QCoro::Task<void> restoredLogin(AuthService::Clients c, QString uid, QString email, QString password)
{
    co_await requireClinicOwner(c);
    const std::optional<AppUser> record = co_await readAppUser(c.database, uid);
    if (!record)
        throw cloud::CloudError(QStringLiteral("not-found"), QStringLiteral("No staff record has this uid."));
    const QString trimmed = email.trimmed();
    co_await c.directory.createUserWithUid(uid, trimmed, password);
    // The record takes over the login's address. Only the email field is updated, so role and name
    // stay as they are; the comparison is exact, so a change of letter case alone is also written.
    if (record->email != trimmed) {
        const cloud::DocumentRef document = c.database.collection(kUsersCollection).doc(uid);
        cloud::ValueMap change;
        change.insert(QStringLiteral("email"), trimmed);
        co_await document.update(change);
    }
    doctorCache().clear();
}

// An administrator's record kept under the signed-in login's own address, trimmed and whatever its letter case.
bool takenAsOwn(const cloud::UserDirectory& directory, const AppUser& record)
{
    // Empty when nobody is signed in. The test below refuses an empty address, as otherwise a
    // record without an e-mail would match a login without one.
    const QString ownEmail = directory.currentUser() ? directory.currentUser()->email.trimmed() : QString();
    return record.isOwner() && !ownEmail.isEmpty()
        && record.email.trimmed().compare(ownEmail, Qt::CaseInsensitive) == 0;
}

// Moves the signed-in administrator's login to another staff record and then removes the record it
// had before. All checks come before the first signal, so a refused call tells the listeners of
// AccountMoves nothing.
QCoro::Task<void> takenRecord(AuthService::Clients c, QString uid)
{
    const SignedInStaff staff(c.database, c.directory);
    const AppUser self = co_await staff.requireOwner(QStringLiteral("Only an administrator takes a staff record."));
    const std::optional<AppUser> record = co_await readAppUser(c.database, uid);
    if (!record)
        throw cloud::CloudError(QStringLiteral("not-found"), QStringLiteral("No staff record has this uid."));
    if (!takenAsOwn(c.directory, *record))
        throw cloud::CloudError(QStringLiteral("failed-precondition"),
            QStringLiteral("Only an administrator's record kept under your own address can become yours."));
    const QStringList uids { uid };
    const QStringList withLogin = co_await c.directory.uidsWithAccounts(uids);
    // The record's own uid is refused too: the last step removes the record of self.id, which
    // would then be the very record just taken.
    if (uid == self.id || !withLogin.isEmpty())
        throw cloud::CloudError(QStringLiteral("uid-already-exists"), QStringLiteral("This record has a login."));
    AccountMoves& moves = AccountMoves::instance();
    // Sent before the directory changes anything. It is followed by `stayed` when the move fails
    // and by `moved` when it succeeds, so listeners can end whatever they began here.
    emit moves.moving(self.id);
    try {
        co_await c.directory.moveCurrentUserTo(uid);
    } catch (...) {
        // Told before the error goes on to the caller, because the login still belongs to its
        // former record.
        emit moves.stayed(self.id);
        throw;
    }
    doctorCache().clear();
    emit moves.moved(self.id, *record);
    // A server removed it with the move; the embedded clinic's is removed here, once the window follows the record.
    const cloud::DocumentRef setUp = c.database.collection(kUsersCollection).doc(self.id);
    co_await setUp.remove();
}

// Checks the length, the signed-in user, the saved code and the token in that order. Each of them
// ends the call with an exception before the request is sent.
QCoro::Task<void> staffPassword(cloud::UserDirectory directory, QString newPassword, QString targetUid)
{
    if (newPassword.size() < AuthService::minPasswordLength)
        throw std::invalid_argument(std::string("Password must be at least 6 characters."));
    if (!directory.currentUser())
        throw StateError(QStringLiteral("Not signed in."));
    const QString code = co_await requireSavedCode();
    const QString token = co_await directory.getIdToken();
    if (token.isEmpty())
        throw StateError(QStringLiteral("Could not get an auth token — please re-login."));
    const QString failurePrefix = QStringLiteral("Password change failed");
    const QByteArray body = staffPasswordBody(code, targetUid, newPassword, token);
    const QString function = QStringLiteral("setStaffPassword");
    const platform::HttpResponse response = co_await callDirectoryFunction(function, body, failurePrefix);
    failUnlessOk(response, failurePrefix);
}

// The clinic's user directory is served by the clinic directory, which writes the reset mail itself.
// The language code, when given, names the language the mail and the page are written in.
QCoro::Task<void> passwordResetEmail(QString email, QString languageCode)
{
    // Asks for no signed-in user: the saved code and the address are enough, so somebody who has
    // forgotten the password can use it.
    const QString code = co_await requireSavedCode();
    const QString failurePrefix = QStringLiteral("Password reset failed");
    QList<std::pair<QString, QString>> fields{{QStringLiteral("code"), code}, {QStringLiteral("email"), email.trimmed()}};
    // Without a language the field is left out altogether and not sent empty.
    if (!languageCode.isEmpty())
        fields.append({QStringLiteral("lang"), languageCode});
    const QByteArray body = orderedJsonObject(fields);
    const QString function = QStringLiteral("sendPasswordResetEmail");
    const platform::HttpResponse response = co_await callDirectoryFunction(function, body, failurePrefix);
    failUnlessOk(response, failurePrefix);
}

} // namespace

// The default cloud app must be initialised before this runs, otherwise "no-app" is thrown. The
// handles are taken once and kept, so most later calls do not look the app up again.
AuthService::AuthService()
{
    cloud::CloudApp& app = defaultApp();
    m_clients = Clients{app.directory(), app.database(), platform::SecretStore::instance()};
}

// Works with the clients it is given and does not look for the default app. createUser is the
// exception: it still takes its options from that app when it opens the second one.
AuthService::AuthService(cloud::UserDirectory directory, cloud::Database database,
                         std::shared_ptr<platform::SecretStore> secrets)
    : m_clients{std::move(directory), std::move(database), std::move(secrets)}
{
}

// Not a coroutine itself: the references are copied into the parameters of signInWith before
// anything can suspend, so the caller's strings need not outlive this call. The other forwarding
// methods rely on the same thing.
QCoro::Task<std::optional<AppUser>> AuthService::signIn(const QString& email, const QString& password) const
{
    return signInWith(m_clients, email, password);
}

QCoro::Task<std::optional<AppUser>> AuthService::trySilentSignIn() const
{
    return silentSignIn(m_clients);
}

QCoro::Task<void> AuthService::signOut() const
{
    return signOutOf(m_clients);
}

QCoro::Task<std::optional<AppUser>> AuthService::getAppUser(const QString& uid) const
{
    return readAppUser(m_clients.database, uid);
}

QCoro::Task<std::optional<AppUser>> AuthService::getCurrentAppUser() const
{
    const std::optional<cloud::User> current = m_clients.directory.currentUser();
    // This function is no coroutine and has to return a task, so a small one that finishes at once
    // carries the empty answer.
    if (!current)
        return []() -> QCoro::Task<std::optional<AppUser>> { co_return std::nullopt; }();
    return readAppUser(m_clients.database, current->uid);
}

QCoro::Task<QList<AppUser>> AuthService::getDoctorUsers(bool forceRefresh) const
{
    return doctorUsers(m_clients.database, forceRefresh);
}

QCoro::Task<QList<AppUser>> AuthService::getPractisingDoctors() const
{
    // The lambda captures nothing and receives the database as an argument. Captures would live in
    // the lambda object, which is gone after this statement, while arguments are kept with the
    // coroutine until it ends.
    return [](cloud::Database database) -> QCoro::Task<QList<AppUser>> {
        const QList<AppUser> doctors = co_await doctorUsers(database, false);
        co_return practisingFrom(doctors);
    }(m_clients.database);
}

// One doctor and two administrators give only the doctor; two administrators alone give both, so a
// clinic whose administrator also treats patients does not get an empty list.
QList<AppUser> AuthService::practisingFrom(const QList<AppUser>& users)
{
    QList<AppUser> doctors;
    for (const AppUser& user : users) {
        if (user.role == models::Roles::doctor)
            doctors.append(user);
    }
    return doctors.isEmpty() ? users : doctors;
}

// Not cached, unlike the doctors: each call asks the database, and a failure reaches the caller.
QCoro::Task<QList<AppUser>> AuthService::getLabUsers() const
{
    return [](cloud::Database database) -> QCoro::Task<QList<AppUser>> {
        const cloud::Query query =
            database.collection(kUsersCollection).where(QStringLiteral("role"), cloud::Op::Eq, models::Roles::lab);
        const cloud::QuerySnapshot snapshot = co_await query.get();
        QList<AppUser> users = usersOf(snapshot);
        sortByName(users);
        co_return users;
    }(m_clients.database);
}

QCoro::Task<QList<AppUser>> AuthService::getAllUsers() const
{
    return [](cloud::Database database) -> QCoro::Task<QList<AppUser>> {
        const cloud::CollectionRef collection = database.collection(kUsersCollection);
        const cloud::QuerySnapshot snapshot = co_await collection.get();
        QList<AppUser> users = usersOf(snapshot);
        // Oldest account first; records with equal createdAt keep the order of the database.
        std::stable_sort(users.begin(), users.end(),
                         [](const AppUser& a, const AppUser& b) { return a.createdAt < b.createdAt; });
        co_return users;
    }(m_clients.database);
}

QCoro::Task<bool> AuthService::isFirstAdminOpen() const
{
    return firstAdminOpen(m_clients);
}

// Carries no users, only word that the collection changed. It leaves the cached doctor list alone,
// so a receiver that needs the new doctors asks with forceRefresh.
cloud::LiveStream<cloud::ResultChanged> AuthService::staffChanges() const
{
    return cloud::changeStream(m_clients.database.collection(kUsersCollection));
}

// Follows the same two sources as firstAdminOpen, the server or the marker document, but goes on
// reporting as the state changes.
cloud::LiveStream<bool> AuthService::watchFirstAdminOpen() const
{
    if (m_clients.directory.onDatabaseServer())
        return followServerFirstAdminOpen();
    const std::function<bool(const cloud::DocumentSnapshot&)> open = [](const cloud::DocumentSnapshot& marker) {
        return !marker.exists();
    };
    return cloud::snapshotStream(m_clients.database.doc(kBootstrapDocument)).map(open);
}

QCoro::Task<std::optional<AppUser>> AuthService::registerFirstAdmin(const QString& displayName, const QString& email,
                                                                    const QString& password) const
{
    return firstAdmin(m_clients, displayName, email, password);
}

QCoro::Task<std::optional<AppUser>> AuthService::createUser(const QString& displayName, const QString& email,
                                                            const QString& password, const QString& role) const
{
    return staffAccount(m_clients, displayName, email, password, role);
}

QCoro::Task<QStringList> AuthService::staffWithoutLogin() const
{
    return withoutLogin(m_clients);
}

QCoro::Task<void> AuthService::giveLogin(const QString& uid, const QString& email, const QString& password) const
{
    return restoredLogin(m_clients, uid, email, password);
}

QCoro::Task<void> AuthService::takeRecord(const QString& uid) const
{
    return takenRecord(m_clients, uid);
}

bool AuthService::takesAsOwn(const models::AppUser& record) const
{
    return takenAsOwn(m_clients.directory, record);
}

QCoro::Task<void> AuthService::setStaffPassword(const QString& newPassword, const QString& targetUid) const
{
    return staffPassword(m_clients.directory, newPassword, targetUid);
}

// Removes the record and leaves the login in the directory. Without the record a sign-in gives no
// user, and a watchAccess running for that uid reports the end.
QCoro::Task<void> AuthService::removeUserAccess(const QString& uid) const
{
    return [](AuthService::Clients c, QString uid) -> QCoro::Task<void> {
        co_await requireClinicOwner(c);
        const cloud::DocumentRef document = c.database.collection(kUsersCollection).doc(uid);
        co_await document.remove();
        doctorCache().clear();
    }(m_clients, uid);
}

// Calls `ended` at most once, whether the record disappears, its role stops being a working one or
// the database refuses the read. The caller owns the listener it gets back.
std::unique_ptr<cloud::Listener> AuthService::watchAccess(const QString& uid, std::function<void()> ended) const
{
    // Both callbacks below hold a copy of `end`. The shared pointer makes them share one function,
    // so a call through either of them uses it up for both.
    auto pending = std::make_shared<std::function<void()>>(std::move(ended));
    const auto end = [pending] {
        // The function is taken out before it is called, so an event that arrives while it runs
        // finds nothing left to call. An empty function is skipped.
        if (const std::function<void()> call = std::exchange(*pending, nullptr))
            call();
    };
    const cloud::DocumentRef record = m_clients.database.collection(kUsersCollection).doc(uid);
    return record.listen(
        [end](const cloud::DocumentSnapshot& snapshot) {
            // A change between these four roles, such as doctor to receptionist, keeps the access;
            // any other role ends it just as a removed record does.
            static const QStringList working { models::Roles::admin, models::Roles::doctor, models::Roles::receptionist,
                models::Roles::lab };
            const cloud::Value role = snapshot.get(QStringLiteral("role")).value_or(cloud::Value());
            if (!snapshot.exists() || !working.contains(role.toString()))
                end();
        },
        [end](const cloud::CloudError& error) {
            // Errors with any other code do not end the access, so a passing disturbance does not
            // throw a working user out.
            if (error.code() == QLatin1String("permission-denied") || error.code() == QLatin1String("user-disabled"))
                end();
        });
}

QCoro::Task<void> AuthService::sendPasswordResetEmail(const QString& email, const QString& languageCode) const
{
    return passwordResetEmail(email, languageCode);
}

// Also raises the generation, so a read still under way cannot fill the list again afterwards. A
// test clock stays set.
void AuthService::resetProcessState()
{
    doctorCache().clear();
}

// Applies to the whole process until it is set again; an empty function brings the system clock
// back.
void AuthService::setClockForTesting(std::function<QDateTime()> now)
{
    clock() = std::move(now);
}

} // namespace services
