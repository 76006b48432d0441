#pragma once

#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>

namespace services {

// Whether the window still reaches the clinic's database: follows a probe document nobody writes and sends,
// for each of its snapshots, whether it was served from the local cache (true) or from the server (false).
// Stream errors are not sent: a watcher keeps its last judgement.
class ConnectivityWatch {
public:
    explicit ConnectivityWatch(cloud::Database database);

    cloud::LiveStream<bool> servedFromCache() const;
    // Whether a read now is answered from this computer's copy (the server is out of reach): what a list
    // that came back empty tells the person.
    QCoro::Task<bool> answersFromThisComputer() const;
    // The paths of writes kept while offline that the server refused when they arrived (dropped), once per
    // sending. One listener at a time: the window's banner.
    cloud::LiveStream<QStringList> refusedKeptWrites() const;

private:
    cloud::Database m_database;
};

} // namespace services
