#pragma once
// Cases that stop the test cluster's server: each starts from a fresh clinic on a set day and leaves the
// server running when it ends, also when it failed.

#include "cloud_postgres/pg_test_connections.h"
#include "day_fixture.h"
#include "platform/cloud/listener.h"
#include "platform/cloud/query.h"
#include "platform/cloud/value.h"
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

} // namespace cut_fixture
