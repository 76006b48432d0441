#pragma once
// Staff accounts of a test clinic: a cloud app per clinic, accounts with their `users` documents, and the
// log lines a test wants to look at. The clinic is on the embedded backend, or on the test database server
// when ORVANE_CLOUD_TEST_BACKEND is "postgres".

#include "models/app_user.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "support/new_account.h"
#include "support/served_projects.h"
#include "support/wait_for.h"

#include <QStringList>
#include <QUuid>

namespace testing_support {

inline cloud::CloudOptions clinicOptions(const QString& projectId)
{
    cloud::CloudOptions options;
    options.apiKey = QStringLiteral("key");
    options.appId = QStringLiteral("app");
    options.messagingSenderId = QStringLiteral("42");
    options.projectId = projectId;
    if (qEnvironmentVariable("ORVANE_CLOUD_TEST_BACKEND") == QLatin1String("postgres")) {
        options.databaseUrl = qEnvironmentVariable("ORVANE_TEST_DATABASE_URL");
        serveProjectOnTestServer(projectId);
    }
    return options;
}

inline QString freshProjectId()
{
    return QStringLiteral("clinic-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Creates the account on that app (which leaves it signed out) and, when role is given, its `users`
// document. Answers the account id.
inline QString addStaff(cloud::CloudApp& app, const QString& email, const QString& password,
                        const std::optional<QString>& role, const QString& name = QString())
{
    cloud::UserDirectory directory = app.directory();
    const cloud::User account = createAccount(app, email, password);
    // Written as the new account itself: on a database server, before the first administrator's set-up
    // is closed, an account may write its own users document.
    if (role) {
        models::AppUser user;
        user.id = account.uid;
        user.email = email;
        user.displayName = name.isEmpty() ? email : name;
        user.role = *role;
        testing_support::waitFor(app.database().collection(QStringLiteral("users")).doc(account.uid).set(user.toMap()));
    }
    testing_support::waitFor(directory.signOut());
    return account.uid;
}

// Collects the debug lines written while it lives.
class LogCapture {
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); current() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current())
            current()->m_lines.append(message);
    }
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace testing_support
