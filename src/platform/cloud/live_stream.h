#pragma once

#include "platform/cloud/document_ref.h"
#include "platform/cloud/query.h"
#include "platform/cloud/value.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cloud {

// The error a stream sends for a value it could not convert; a CloudError stays what it is.
CloudError conversionError(const std::exception& e);

// One listener's hold on a LiveStream. What the stream sends arrives through the callbacks given to
// LiveStream::listen, on the thread that listened; destroying the subscription (or cancel()) ends it at
// once and no callback runs afterwards. Screens keep it as a member or parent it to themselves.
class Subscription : public QObject {
    Q_OBJECT
public:
    explicit Subscription(std::unique_ptr<QObject> source, QObject* parent = nullptr);
    ~Subscription() override;

    void cancel();

private:
    std::unique_ptr<QObject> m_source; // the cloud listener, or the subscription to the stream this one wraps
};

// A live sequence of values that can be listened to any number of times: each listen opens its own
// source (for a query, its own database listener) and ends with its own Subscription. Nothing is read
// until somebody listens.
template <class T>
class LiveStream {
public:
    using ValueCallback = std::function<void(const T&)>;
    using DoneCallback = std::function<void()>;
    struct Sink {
        ValueCallback onValue;
        ErrorCallback onError;
        DoneCallback onDone;
    };
    // Opens one listener's source, which sends into the sink until it is destroyed.
    using Opener = std::function<std::unique_ptr<QObject>(Sink)>;

    LiveStream() = default;
    explicit LiveStream(Opener open) : m_open(std::move(open)) {}

    bool isValid() const { return bool(m_open); }

    // Missing callbacks drop what they would receive.
    std::unique_ptr<Subscription> listen(ValueCallback onValue, ErrorCallback onError = {},
                                         DoneCallback onDone = {}) const
    {
        Sink sink{onValue ? std::move(onValue) : ValueCallback([](const T&) {}),
                  onError ? std::move(onError) : ErrorCallback([](const CloudError&) {}),
                  onDone ? std::move(onDone) : DoneCallback([] {})};
        return std::make_unique<Subscription>(m_open(std::move(sink)));
    }

    // The same stream with every value converted; errors and the end pass through. A value that fails to
    // convert (a stored field of the wrong kind) reaches the listener as an "internal" error and the stream
    // goes on with the next value.
    template <class U>
    LiveStream<U> map(std::function<U(const T&)> convert) const
    {
        const Opener open = m_open;
        return LiveStream<U>([open, convert](typename LiveStream<U>::Sink sink) -> std::unique_ptr<QObject> {
            const LiveStream<T> source(open);
            auto onValue = [convert, onValue = sink.onValue, onError = sink.onError](const T& value) {
                std::optional<U> converted;
                try {
                    converted.emplace(convert(value));
                } catch (const std::exception& e) {
                    onError(conversionError(e));
                    return;
                }
                onValue(*converted);
            };
            return source.listen(std::move(onValue), sink.onError, sink.onDone);
        });
    }

private:
    Opener m_open;
};

// What a change stream sends: that its query's result changed, not what it now holds.
struct ResultChanged {};

// The query's live snapshots as a stream: one database listener per listen.
LiveStream<QuerySnapshot> snapshotStream(const Query& query);
// The document's live snapshots as a stream, likewise.
LiveStream<DocumentSnapshot> snapshotStream(const DocumentRef& document);
// That the query's result changed, as a stream (Query::listenForChanges): for a screen that reads again.
LiveStream<ResultChanged> changeStream(const Query& query);

// The query's live results with every document converted. Each listener remembers what it converted, by
// document and version, so a change to one document of a long list converts that one alone (converting
// hundreds of records again for each change is most of the time a change takes to show). A document that
// fails to convert fails that snapshot as map() does, and the stream goes on with the next.
template <class T>
LiveStream<QList<T>> convertedDocumentsStream(const Query& query, std::function<T(const DocumentSnapshot&)> convert)
{
    using Sink = typename LiveStream<QList<T>>::Sink;
    const LiveStream<QuerySnapshot> snapshots = snapshotStream(query);
    return LiveStream<QList<T>>([snapshots, convert](Sink sink) -> std::unique_ptr<QObject> {
        struct Converted {
            qint64 version;
            T value;
        };
        auto known = std::make_shared<QHash<QString, Converted>>();
        auto onValue = [known, convert, onValue = sink.onValue, onError = sink.onError](const QuerySnapshot& snapshot) {
            QHash<QString, Converted> next;
            next.reserve(snapshot.size());
            QList<T> values;
            values.reserve(snapshot.size());
            try {
                for (const DocumentSnapshot& document : snapshot.docs()) {
                    const QString path = document.path();
                    const auto it = known->constFind(path);
                    if (it != known->constEnd() && it->version == document.version()) {
                        values.append(it->value);
                        next.insert(path, *it);
                    } else {
                        T value = convert(document);
                        values.append(value);
                        next.insert(path, Converted{document.version(), std::move(value)});
                    }
                }
            } catch (const std::exception& e) {
                onError(conversionError(e));
                return;
            }
            *known = std::move(next);
            onValue(values);
        };
        return snapshots.listen(std::move(onValue), sink.onError, sink.onDone);
    });
}

} // namespace cloud
