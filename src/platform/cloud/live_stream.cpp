/*
 * Turns database listeners into streams: each opener keeps its own copy of the query or document
 * and moves the sink's callbacks into a new listener, which the Subscription made by listen() then
 * owns.
 */
#include "platform/cloud/live_stream.h"

namespace cloud {

Subscription::Subscription(std::unique_ptr<QObject> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
}

Subscription::~Subscription() = default;

void Subscription::cancel()
{
    // Destroying the source is what ends the listening; a repeated cancel finds null and does
    // nothing.
    m_source.reset();
}

CloudError conversionError(const std::exception& e)
{
    // Works because callers catch by reference, which keeps the thrown object's real type and
    // code.
    if (const auto* cloudError = dynamic_cast<const CloudError*>(&e))
        return *cloudError;
    return CloudError(QStringLiteral("internal"), QString::fromUtf8(e.what()));
}

LiveStream<QuerySnapshot> snapshotStream(const Query& query)
{
    return LiveStream<QuerySnapshot>([query](LiveStream<QuerySnapshot>::Sink sink) -> std::unique_ptr<QObject> {
        // The sink's onDone is not handed on, so this stream never reports an end.
        return query.listen(std::move(sink.onValue), std::move(sink.onError));
    });
}

LiveStream<DocumentSnapshot> snapshotStream(const DocumentRef& document)
{
    return LiveStream<DocumentSnapshot>([document](LiveStream<DocumentSnapshot>::Sink sink) -> std::unique_ptr<QObject> {
        return document.listen(std::move(sink.onValue), std::move(sink.onError));
    });
}

LiveStream<ResultChanged> changeStream(const Query& query)
{
    return LiveStream<ResultChanged>([query](LiveStream<ResultChanged>::Sink sink) -> std::unique_ptr<QObject> {
        return query.listenForChanges([onValue = std::move(sink.onValue)] { onValue(ResultChanged{}); },
                                      std::move(sink.onError));
    });
}

} // namespace cloud
