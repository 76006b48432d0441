#pragma once
// Makes an account the way the clinic's own programs do, and signs the app in as it.

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/value.h"
#include "platform/cloud/user_directory.h"
#include "support/wait_for.h"

namespace testing_support {

// A program nobody is signed in on has no login on a database server: a clinic's first account is made there
// by the clinic's service (as the clinic directory makes a first administrator), then signed in to.
inline cloud::User createAccount(cloud::CloudApp& app, const QString& email, const QString& password)
{
    cloud::UserDirectory directory = app.directory();
    try {
        return testing_support::waitFor(directory.createUserWithEmailAndPassword(email, password));
    } catch (const cloud::CloudError& e) {
        if (app.options().databaseUrl.isEmpty() || e.code() != QLatin1String("unauthenticated"))
            throw;
    }
    cloud::CloudOptions options = app.options();
    options.serviceRole = QStringLiteral("orvane_directory");
    options.servicePassword = qEnvironmentVariable("ORVANE_TEST_SERVICE_PASSWORD");
    const QString name = QStringLiteral("first_account_maker");
    cloud::CloudApp::deleteApp(name);
    cloud::UserDirectory service = cloud::CloudApp::initializeApp(options, name).directory();
    testing_support::waitFor(service.createUserWithEmailAndPassword(email, password));
    cloud::CloudApp::deleteApp(name);
    return testing_support::waitFor(directory.signInWithEmailAndPassword(email, password));
}

} // namespace testing_support
