#pragma once
// A fresh clinic per test on the backend under test, with helpers to seed queue entries and payments and to
// sign in a staff member of a given role.

#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/money/pricing_service.h"
#include "services/queue/clinic_config_cache.h"
#include "support/cloud_fixture.h"
#include "support/staff_accounts.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QStringList>
#include <QUuid>

namespace day_fixture {

inline bool onPostgres()
{
    return cloudtest::backendName() == QLatin1String("postgres");
}

// Drops the window-wide copies a new window would not have, and the test clock.
inline void resetProcessState()
{
    services::ClinicConfigCache::clear();
    services::PricingService::resetProcessState();
    utils::Clock::setForTesting({});
}

// A fresh clinic on the default app; on a database server signed in as its administrator.
inline cloud::Database freshClinic()
{
    resetProcessState();
    return cloudtest::freshApp().database();
}

// Signs in a new staff member with that role on the default app (embedded backend) and answers the uid.
// On the database server the signed-in tester is already the administrator.
inline QString signInAs(const QString& role)
{
    cloud::CloudApp* app = cloud::CloudApp::find();
    if (onPostgres())
        return app->directory().currentUser()->uid;
    cloud::UserDirectory directory = app->directory();
    const QString email = role + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::Id128).left(8)
                          + QStringLiteral("@day.test");
    const cloud::User account
        = testing_support::waitFor(directory.createUserWithEmailAndPassword(email, QStringLiteral("secret-pass")));
    models::AppUser user;
    user.id = account.uid;
    user.email = email;
    user.displayName = role;
    user.role = role;
    testing_support::waitFor(app->database().collection(QStringLiteral("users")).doc(account.uid).set(user.toMap()));
    return account.uid;
}

// Signs the default app in as a new staff member of that role on either backend; on the database server
// the account is made and recorded by the signed-in administrator, whose writes must come before this.
inline QString signInAsNewStaff(const QString& role)
{
    if (!onPostgres())
        return signInAs(role);
    cloud::CloudApp* app = cloud::CloudApp::find();
    const QString email = role + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::Id128).left(8)
                          + QStringLiteral("@day.test");
    const QString password = QStringLiteral("secret-pass");
    cloud::CloudApp& creator
        = cloudtest::freshSignedOutApp(QStringLiteral("account_creator"), app->options().projectId);
    const QString uid
        = testing_support::waitFor(creator.directory().createUserWithEmailAndPassword(email, password)).uid;
    cloud::CloudApp::deleteApp(QStringLiteral("account_creator"));
    if (role != models::Roles::admin) {
        models::AppUser user;
        user.id = uid;
        user.email = email;
        user.displayName = role;
        user.role = role;
        testing_support::waitFor(app->database().collection(QStringLiteral("users")).doc(uid).set(user.toMap()));
        cloud::UserDirectory directory = app->directory();
        testing_support::waitFor(directory.signInWithEmailAndPassword(email, password));
        return uid;
    }
    return app->directory().currentUser()->uid;
}

inline void setLocalNow(const QDateTime& now)
{
    utils::Clock::setForTesting([now] { return now; });
}

inline QDateTime at(const QString& day, int hour = 10)
{
    return QDateTime(QDate::fromString(day, QStringLiteral("yyyy-MM-dd")), QTime(hour, 0));
}

// "name status stage position [day] [patientId]"
inline cloud::ValueMap entryDoc(const QString& spec, const QString& defaultDay)
{
    const QStringList parts = spec.split(QLatin1Char(' '));
    cloud::ValueMap m{{QStringLiteral("patientName"), parts.at(0)},
                      {QStringLiteral("status"), parts.at(1)},
                      {QStringLiteral("stage"), parts.at(2)},
                      {QStringLiteral("position"), parts.at(3).toInt()},
                      {QStringLiteral("date"), parts.value(4, defaultDay)}};
    if (parts.size() > 5)
        m.insert(QStringLiteral("patientId"), parts.at(5));
    return m;
}

inline void putEntry(const cloud::Database& db, const QString& spec, const QString& defaultDay)
{
    const QString id = spec.section(QLatin1Char(' '), 0, 0);
    testing_support::waitFor(db.collection(QStringLiteral("queue")).doc(id).set(entryDoc(spec, defaultDay)));
}

inline cloud::ValueMap read(const cloud::Database& db, const QString& path)
{
    return testing_support::waitFor(db.doc(path).get()).data();
}

inline bool exists(const cloud::Database& db, const QString& path)
{
    return testing_support::waitFor(db.doc(path).get()).exists();
}

inline qint64 counter(const cloud::Database& db, const QString& day, const QString& key)
{
    return read(db, QStringLiteral("public_schedule/") + day).value(key).toInteger();
}

inline void putPayment(const cloud::Database& db, const QString& id, const QString& patientId, const QString& type,
                       const QString& day, double amount)
{
    testing_support::waitFor(db.collection(QStringLiteral("payments"))
                                 .doc(id)
                                 .set({{QStringLiteral("patientId"), patientId},
                                       {QStringLiteral("type"), type},
                                       {QStringLiteral("date"), day},
                                       {QStringLiteral("amount"), amount},
                                       {QStringLiteral("currency"), QStringLiteral("IQD")}}));
}

// The message of the StateError (or the kind of exception) the task fails with; "" when it succeeds.
template <class Task>
QString failureOf(Task&& task)
{
    try {
        testing_support::waitFor(std::forward<Task>(task));
    } catch (const std::invalid_argument&) {
        return QStringLiteral("invalid_argument");
    } catch (const cloud::CloudError& e) {
        return e.code();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The same, as a task, for running two clients at once.
template <class T>
QCoro::Task<QString> failureTask(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::invalid_argument&) {
        co_return QStringLiteral("invalid_argument");
    } catch (const cloud::CloudError& e) {
        co_return e.code();
    } catch (const std::runtime_error& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

} // namespace day_fixture
