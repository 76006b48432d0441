/*
 * Keeps the process-wide set of named cloud apps and controls their lifetime. Creating an app
 * checks its name and options before anything is built, then gives its database and directory one
 * shared session. Deleting it takes it out of the registry first and then shuts both down through
 * the destructor.
 */
#include "platform/cloud/cloud_app.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/directory_backend.h"
#include "platform/cloud/internal/listener_registry.h"
#include "platform/cloud/internal/server_session.h"

#include <QRegularExpression>
#include <map>

namespace cloud {

namespace {

// The map owns the apps but sorts them by name, so the list keeps the order of creation. Both must
// change together, or apps() would return a null pointer for a name without an app.
struct Registry {
    std::map<QString, std::unique_ptr<CloudApp>> apps;
    QStringList order;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The project id names a file of this computer (embedded backend), so it is held to a plain form.
void checkOptions(const CloudOptions& options)
{
    // The first character must be a letter or digit, so "clinic_1" passes, while "-a", "../x" and
    // an empty id are refused.
    static const QRegularExpression projectForm(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,99}$"));
    if (!projectForm.match(options.projectId).hasMatch())
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("The project id \"%1\" is not usable.").arg(options.projectId));
}

} // namespace

QString CloudApp::defaultName()
{
    return QStringLiteral("[DEFAULT]");
}

// The database and directory are built from m_options and m_session, so the class must declare
// those two members first; members are initialised in declaration order.
CloudApp::CloudApp(QString name, CloudOptions options)
    : m_name(std::move(name))
    , m_options(std::move(options))
    , m_session(std::make_shared<ServerSession>(m_options))
    , m_database(DatabaseCore::create(m_options, m_session))
    , m_directory(std::make_shared<DirectoryCore>(m_options, m_session))
{
}

CloudApp::~CloudApp()
{
    // The flag is set before the listeners are failed, so code that runs in response already finds
    // the database terminated.
    m_database.core()->terminated = true;
    m_database.core()->listeners()->failAll(
        CloudError(QStringLiteral("cancelled"), QStringLiteral("The cloud app was deleted.")));
    m_directory.core()->terminated = true;
    m_directory.core()->setCurrentUser(std::nullopt);
}

CloudApp& CloudApp::initializeApp(const CloudOptions& options, const QString& name)
{
    if (name.trimmed().isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A cloud app needs a name."));
    Registry& r = registry();
    if (r.apps.count(name))
        throw CloudError(QStringLiteral("duplicate-app"),
                         QStringLiteral("A cloud app named \"%1\" already exists.").arg(name));
    checkOptions(options);
    auto app = std::unique_ptr<CloudApp>(new CloudApp(name, options));
    // Taken before the pointer is moved into the map. The object itself stays where it is, so the
    // reference holds until the app is deleted.
    CloudApp& ref = *app;
    r.apps.emplace(name, std::move(app));
    r.order.append(name);
    return ref;
}

CloudApp* CloudApp::find(const QString& name)
{
    Registry& r = registry();
    auto it = r.apps.find(name);
    return it == r.apps.end() ? nullptr : it->second.get();
}

QList<CloudApp*> CloudApp::apps()
{
    QList<CloudApp*> out;
    for (const QString& name : std::as_const(registry().order))
        out.append(find(name));
    return out;
}

void CloudApp::deleteApp(const QString& name)
{
    Registry& r = registry();
    auto it = r.apps.find(name);
    if (it == r.apps.end())
        return;
    // Holding the app in a local delays its destructor to the end of the function, when the name
    // is already gone from the map and the list. Code run by the shutdown can no longer find the
    // app.
    std::unique_ptr<CloudApp> app = std::move(it->second);
    r.apps.erase(it);
    r.order.removeAll(name);
}

void CloudApp::deleteAllApps()
{
    // Works on a copy, because deleteApp removes names from the list during the loop.
    const QStringList names = registry().order;
    for (const QString& name : names)
        deleteApp(name);
}

} // namespace cloud
