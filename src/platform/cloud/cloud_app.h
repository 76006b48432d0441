#pragma once

#include "platform/cloud/cloud_options.h"
#include "platform/cloud/database.h"
#include "platform/cloud/user_directory.h"

#include <QList>
#include <QString>
#include <memory>

namespace cloud {

class BackendFactory;
class ServerSession;

// The process-wide registry of cloud apps: the default app and named instances, each with its own
// database client and user directory. Apps live until deleted (or the process ends).
class CloudApp {
public:
    static QString defaultName(); // "[DEFAULT]"

    // Fails with "duplicate-app" when an app of that name exists, "invalid-argument" for unusable options.
    static CloudApp& initializeApp(const CloudOptions& options, const QString& name = defaultName());
    static CloudApp* find(const QString& name = defaultName());
    static QList<CloudApp*> apps();
    static void deleteApp(const QString& name);
    static void deleteAllApps();

    const QString& name() const { return m_name; }
    const CloudOptions& options() const { return m_options; }
    Database database() const { return m_database; }
    UserDirectory directory() const { return m_directory; }

    ~CloudApp();

private:
    CloudApp(QString name, CloudOptions options);

    QString m_name;
    CloudOptions m_options;
    std::shared_ptr<ServerSession> m_session;
    Database m_database;
    UserDirectory m_directory;
};

} // namespace cloud
