#include "support/test_environment.h"

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"

#include <QDir>

namespace testing_support {
namespace {

std::vector<std::function<void()>>& resetHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

} // namespace

TestEnvironment::TestEnvironment()
{
    qputenv("ORVANE_TESTING", "1");
    resetForTest();
}

TestEnvironment::~TestEnvironment()
{
    platform::AppFolders::overrideRoot(QString());
}

void TestEnvironment::resetForTest()
{
    const QString folder = m_root.path() + QStringLiteral("/t%1").arg(++m_counter);
    QDir().mkpath(folder);
    platform::AppFolders::overrideRoot(folder);
    // Set here rather than in a reset hook: the in-memory keychain must survive a simulated restart.
    platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
    simulateRestart();
}

void TestEnvironment::simulateRestart()
{
    platform::PreferenceStore::instance().reopen();
    // A new window process starts with no cloud apps.
    cloud::CloudApp::deleteAllApps();
    for (const auto& hook : resetHooks())
        hook();
}

void TestEnvironment::addResetHook(std::function<void()> hook)
{
    resetHooks().push_back(std::move(hook));
}

} // namespace testing_support
