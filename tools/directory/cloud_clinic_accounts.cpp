/*
 * Answers account questions for one clinic through a cloud app registered under a name in this
 * process. The constructor finds or makes that app and takes its user directory and database from
 * it. Tokens and passwords then go to the directory, while staff lookups read the "users"
 * collection of the database.
 */
#include "cloud_clinic_accounts.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"

namespace {

const QString kUsers = QStringLiteral("users");

cloud::CloudApp& appFor(const QString& name, const cloud::CloudOptions& options)
{
    if (cloud::CloudApp* app = cloud::CloudApp::find(name)) {
        // An app whose options differ is deleted first, so that its name is free for one with the
        // new options.
        if (app->options() == options)
            return *app;
        cloud::CloudApp::deleteApp(name);
    }
    return cloud::CloudApp::initializeApp(options, name);
}

} // namespace

CloudClinicAccounts::CloudClinicAccounts(const QString& appName, const cloud::CloudOptions& options)
{
    cloud::CloudApp& app = appFor(appName, options);
    m_directory = app.directory();
    m_database = app.database();
}

QCoro::Task<QString> CloudClinicAccounts::verifyIdToken(QString token)
{
    // A local copy lives in the coroutine frame, so the call does not use the member again after
    // suspending.
    cloud::UserDirectory directory = m_directory;
    const cloud::User user = co_await directory.verifyIdToken(token);
    const QString uid = user.uid;
    co_return uid;
}

QCoro::Task<std::optional<cloud::ValueMap>> CloudClinicAccounts::staffDocument(QString uid)
{
    const cloud::Database database = m_database;
    const cloud::DocumentRef document = database.collection(kUsers).doc(uid);
    const cloud::DocumentSnapshot snapshot = co_await document.get();
    if (!snapshot.exists())
        co_return std::nullopt;
    const cloud::ValueMap data = snapshot.data();
    co_return data;
}

QCoro::Task<std::optional<ClinicAccounts::StaffAddress>> CloudClinicAccounts::staffByEmail(QString email)
{
    const cloud::Database database = m_database;
    const QString wanted = emailKey(email);
    const cloud::CollectionRef collection = database.collection(kUsers);
    // The whole collection is read and the first match wins; documents without a text email are
    // passed over. Both addresses go through emailKey(), but the caller gets the stored spelling,
    // trimmed.
    const cloud::QuerySnapshot staff = co_await collection.get();
    for (const cloud::DocumentSnapshot& document : staff.docs()) {
        const auto stored = document.get(QStringLiteral("email"));
        if (stored && stored->isString() && emailKey(stored->toString()) == wanted) {
            const StaffAddress found{document.id(), stored->toString().trimmed()};
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> CloudClinicAccounts::setPassword(QString uid, QString password)
{
    cloud::UserDirectory directory = m_directory;
    co_await directory.setPassword(uid, password);
}
