#include "services/connectivity_watch.h"

#include "platform/cloud/document_ref.h"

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

} // namespace services
