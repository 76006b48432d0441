#pragma once
// Cases that stop the test cluster's server: each starts from a fresh clinic on a set day and leaves the
// server running when it ends, also when it failed.

#include "cloud_postgres/pg_test_connections.h"
#include "day_fixture.h"
#include "platform/cloud/internal/offline_store.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/query.h"
#include "platform/cloud/value.h"
#include "services/kept_writes_follower.h"
#include "support/wait_for.h"

#include <QTest>

namespace cut_fixture {

inline cloud::Database openClinic(const QString& day)
{
    cloud::Database db = day_fixture::freshClinic();
    day_fixture::setLocalNow(day_fixture::at(day));
    return db;
}

inline void closeClinic()
{
    pgtest::clusterDoes(QStringLiteral("resume"));
    day_fixture::resetProcessState();
    cloud::CloudApp::deleteAllApps();
}

// A computer of the clinic: its own app and offline copy, signed in as its own staff member (password "secret1"),
// following its kept writes as a window does. Its way to the server is the address given, else the test server's.
inline cloud::CloudApp& computer(
    const QString& name, const QString& project, const QString& email, const QString& databaseUrl = QString())
{
    cloud::CloudOptions options = cloudtest::optionsFor(project);
    if (!databaseUrl.isEmpty())
        options.databaseUrl = databaseUrl;
    cloud::CloudApp::deleteApp(name);
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options, name);
    services::KeptWritesFollower::follow(app.database());
    testing_support::waitFor(app.directory().signInWithEmailAndPassword(email, QStringLiteral("secret1")));
    return app;
}

// Waits until the client's probe is served from its cache (the server is gone) or from the server (back).
inline void waitUntilServed(cloud::Database db, bool fromCache)
{
    bool reached = false;
    auto probe = db.doc(QStringLiteral("clinic_settings/connectivity_probe"))
                     .listen([&](const cloud::DocumentSnapshot& s) { reached = s.metadata().isFromCache == fromCache; },
                         {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(reached, 20000);
}

// Whether what the client kept during a cut of the query's documents is all on the server: until then,
// what the server shows may only lack another computer's writes. A query this client never asked cannot
// be answered before it hears the server again.
inline bool keptLanded(const cloud::Query& query)
{
    try {
        return !testing_support::waitFor(query.get()).metadata().hasPendingWrites;
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
        return false;
    }
}

// Waits until the signed-in person's client has sent everything it kept (its copy keeps nothing more to send)
// and the work their landing started has ended: none of what it kept can reach the server again.
inline void waitUntilAllSent(const cloud::Database& db, const QString& uid)
{
    const std::shared_ptr<cloud::OfflineStore> store
        = cloud::OfflineStore::open(cloud::OfflineStore::fileFor(db.projectId(), uid));
    QTRY_VERIFY_WITH_TIMEOUT(
        store->pending().isEmpty() && !services::KeptWritesFollower::instance().hasWorkUnderWay(), 20000);
}

// Waits until the client's kept writes of the query's documents are on the server and the work their landing
// started has ended: whatever the follower tells of them has been told by then.
inline void waitUntilFollowed(const cloud::Query& kept)
{
    QTRY_VERIFY_WITH_TIMEOUT(keptLanded(kept) && !services::KeptWritesFollower::instance().hasWorkUnderWay(), 20000);
}

} // namespace cut_fixture
