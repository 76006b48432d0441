#pragma once

#include "platform/cloud/cloud_app.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>

// Helpers of the cloud tests: a fresh project per test on the backend under test, and short forms to
// run a task to its end and to read the code of a failure.
namespace cloudtest {

// "sqlite" (default) or "postgres", from ORVANE_CLOUD_TEST_BACKEND.
QString backendName();
cloud::CloudOptions optionsFor(const QString& projectId);
QString freshProjectId();
// Replaces any app of that name with one on a fresh project (or on projectId when given). On a database
// server, where documents are open only to signed-in staff, the app is signed in as the project's test
// staff member (see signInTester).
cloud::CloudApp& freshApp(const QString& name = cloud::CloudApp::defaultName(), const QString& projectId = {});
// The same, left signed out (the user-directory cases).
cloud::CloudApp& freshSignedOutApp(const QString& name = cloud::CloudApp::defaultName(), const QString& projectId = {});
// An app of the clinic directory service, which checks tokens and sets passwords (on a database server
// through the directory's own role).
cloud::CloudApp& serviceApp(const QString& projectId);
// On a database server: signs the app in as the project's test staff member, creating the account and
// its users document (as the first administrator does) on first use, and answers the account id. The
// embedded backend needs no sign-in for documents: nothing is done there.
QString signInTester(cloud::CloudApp& app);
cloud::Database freshDatabase();

template <class T>
T await(QCoro::Task<T>&& task)
{
    return waitTask(std::move(task));
}

// The code of the CloudError the call throws (also when thrown by awaiting a task it returns); "" when
// it succeeds; "other" for any other exception.
QString errorCode(const std::function<void()>& call);

// The ids of the snapshot's documents, in its order.
QStringList documentIds(const cloud::QuerySnapshot& snapshot);

} // namespace cloudtest

// Values as rows of data-driven tests.
Q_DECLARE_METATYPE(cloud::Value)
