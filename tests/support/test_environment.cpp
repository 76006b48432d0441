/*
 * Gives the test process a home folder and environment of its own and puts process-wide state back
 * to a known start before a test class runs. isolateProcess has to come first: the constructor
 * snapshots the environment it leaves, and resetForTest restores that snapshot between classes. A
 * reset also moves the application folders to a new sub-folder, puts in a new in-memory secret
 * store and ends in simulateRestart, which reopens the preferences, deletes the cloud apps and
 * runs the registered hooks.
 */
#include "support/test_environment.h"

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "platform/storage/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace testing_support {
namespace {

std::vector<std::function<void()>>& resetHooks()
{
    // Local to the function, so the list exists even when a static initialiser in another file
    // adds a hook.
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// A setting of the person running the tests that would change what a test sees.
bool isCallersSetting(const QString& name, const QStringList& setByTheRun)
{
    // The run's own list is asked first, so a PGHOST named there is kept in spite of the rules
    // below.
    if (setByTheRun.contains(name))
        return false;
    if (name.startsWith(QLatin1String("ORVANE_")))
        return !name.contains(QLatin1String("TEST"));
    // The database client's own (PGHOST, PGUSER, PGSSLMODE...), not a machine's PG_BIN.
    if (name.size() > 2 && name.startsWith(QLatin1String("PG")) && name.at(2).isLetter())
        return true;
    static const QStringList toolkit{
        QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
        QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("QT_FONT_DPI"),
        QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("QT_QPA_PLATFORMTHEME")};
    return toolkit.contains(name);
}

} // namespace

QString TestEnvironment::buildFolder()
{
    // The running program itself, known before the application object exists.
    return QDir::cleanPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/.."));
}

QString TestEnvironment::pictureFolder(const QString& area)
{
    const QString folder = buildFolder() + QStringLiteral("/screenshots/") + area;
    QDir().mkpath(folder);
    return folder;
}

void TestEnvironment::isolateProcess()
{
    const QStringList setByTheRun = qEnvironmentVariable("ORVANE_TEST_SETS").split(QLatin1Char(','));
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) {
        if (isCallersSetting(name, setByTheRun))
            qunsetenv(name.toLocal8Bit().constData());
    }
    const QString home = buildFolder() + QStringLiteral("/test-home");
    const std::pair<const char*, QString> folders[] = {
        {"HOME", home},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        {"XDG_STATE_HOME", home + QStringLiteral("/.local/state")},
        {"TMPDIR", home + QStringLiteral("/tmp")},
    };
    for (const auto& [name, folder] : folders) {
        // TMPDIR must exist before a TestEnvironment is made: its QTemporaryDir creates one folder
        // below it and no missing parents.
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
}

TestEnvironment::TestEnvironment()
{
    qputenv("ORVANE_TESTING", "1");
    // Taken after the flag above is set, so that a reset keeps ORVANE_TESTING.
    m_environment = QProcessEnvironment::systemEnvironment();
    resetForTest();
}

TestEnvironment::~TestEnvironment()
{
    platform::AppFolders::overrideRoot(QString());
}

void TestEnvironment::resetForTest()
{
    const QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
    const QStringList names = now.keys();
    for (const QString& name : names) {
        if (!m_environment.contains(name))
            qunsetenv(name.toLocal8Bit().constData());
    }
    const QStringList kept = m_environment.keys();
    for (const QString& name : kept) {
        // The second test catches a variable kept with an empty value and since unset: both
        // lookups give an empty string.
        if (now.value(name, QString()) != m_environment.value(name) || !now.contains(name))
            qputenv(name.toLocal8Bit().constData(), m_environment.value(name).toLocal8Bit());
    }
    // The constructor's own reset takes t1, so the first class main runs gets t2.
    const QString folder = m_root.path() + QStringLiteral("/t%1").arg(++m_counter);
    QDir().mkpath(folder);
    platform::AppFolders::overrideRoot(folder);
    // Set here rather than in a reset hook: the in-memory keychain must survive a simulated restart.
    platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
    // Comes last, so that the preferences and hooks reopen on the new folder and secret store.
    simulateRestart();
}

void TestEnvironment::simulateRestart()
{
    platform::PreferenceStore::instance().reopen();
    // A new window process starts with no cloud apps.
    cloud::CloudApp::deleteAllApps();
    // A hook must not add another one: growing the vector here would invalidate the loop's
    // iterators.
    for (const auto& hook : resetHooks())
        hook();
}

void TestEnvironment::addResetHook(std::function<void()> hook)
{
    resetHooks().push_back(std::move(hook));
}

} // namespace testing_support
