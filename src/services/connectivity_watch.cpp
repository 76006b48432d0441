/*
 * Judges whether the clinic's server is within reach by where a read came from, not by testing the
 * network. The stream and the single read share one probe document and its cache flag; refused
 * writes come through a handler set on the database instead.
 */
#include "services/connectivity_watch.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"

namespace services {

ConnectivityWatch::ConnectivityWatch(cloud::Database database)
    : m_database(std::move(database))
{
}

cloud::LiveStream<bool> ConnectivityWatch::servedFromCache() const
{
    const cloud::DocumentRef probe = m_database.doc(QStringLiteral("clinic_settings/connectivity_probe"));
    return cloud::LiveStream<bool>([probe](cloud::LiveStream<bool>::Sink sink) -> std::unique_ptr<QObject> {
        return probe.listen([onValue = sink.onValue](const cloud::DocumentSnapshot& s) { onValue(s.metadata().isFromCache); },
                            [](const cloud::CloudError&) {}, true);
    });
}

QCoro::Task<bool> ConnectivityWatch::answersFromThisComputer() const
{
    const cloud::DocumentRef probe = m_database.doc(QStringLiteral("clinic_settings/connectivity_probe"));
    // Only "unavailable" becomes an answer; another error, such as a refused permission, goes on
    // to the caller.
    try {
        const cloud::DocumentSnapshot read = co_await probe.get();
        co_return read.metadata().isFromCache;
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    co_return true; // this computer never read it, and the server is out of reach
}

cloud::LiveStream<QStringList> ConnectivityWatch::refusedKeptWrites() const
{
    const cloud::Database database = m_database;
    return cloud::LiveStream<QStringList>([database](cloud::LiveStream<QStringList>::Sink sink) -> std::unique_ptr<QObject> {
        // The captured database is const inside this lambda, so a copy is made to set the handler
        // on.
        cloud::Database db = database;
        db.onQueuedWritesRefused(sink.onValue);
        auto hold = std::make_unique<QObject>();
        // The handler lasts as long as the returned object: destroying it puts an empty handler in
        // its place.
        QObject::connect(hold.get(), &QObject::destroyed, [db]() mutable { db.onQueuedWritesRefused({}); });
        return hold;
    });
}

} // namespace services
