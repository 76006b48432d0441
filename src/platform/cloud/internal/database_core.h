#pragma once

#include "platform/cloud/cloud_options.h"
#include "platform/cloud/internal/database_backend.h"

#include <QHash>
#include <QMetaObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class ListenerRegistry;
class ServerSession;

// The shared state behind every handle of one app's database: options, the backend (opened on first
// use, so initialising an app touches no file), and the live listeners.
class DatabaseCore : public std::enable_shared_from_this<DatabaseCore> {
public:
    static std::shared_ptr<DatabaseCore> create(const CloudOptions& options,
                                               std::shared_ptr<ServerSession> session = nullptr);
    ~DatabaseCore();

    const CloudOptions& options() const { return m_options; }
    // Who works on this app (shared with its user directory); may be null.
    const std::shared_ptr<ServerSession>& session() const { return m_session; }
    // The backend, opening it when needed; fails with the backend's error (and tries again next time).
    DatabaseBackend& backend();
    const std::shared_ptr<ListenerRegistry>& listeners() const { return m_listeners; }
    // Throws when the app is deleted or a failure is simulated.
    void checkUsable() const;
    // checkUsable, and also throws while writes alone are refused.
    void checkWritable() const;
    // checkUsable, and also throws while reads of this document, collection or group are refused.
    void checkReadable(const QString& pathOrGroup) const;

    void setPersistenceEnabled(bool enabled);
    bool persistenceEnabled() const { return m_persistence; }
    // Told when queued writes were refused by the server and dropped (their paths).
    std::function<void(const QStringList&)> onQueuedWritesRefused;
    // Told when queued writes reached the server (the paths of the documents they wrote).
    std::function<void(const QStringList&)> onQueuedWritesLanded;
    // Told when the server answers again after a cut, once the writes kept meanwhile were sent.
    std::function<void()> onServerReachedAgain;
    std::optional<QString> simulatedFailure;
    std::optional<QString> simulatedWriteFailure;
    QHash<QString, QString> simulatedReadFailures;
    bool terminated = false;

private:
    explicit DatabaseCore(const CloudOptions& options);

    CloudOptions m_options;
    std::shared_ptr<ServerSession> m_session;
    std::shared_ptr<DatabaseBackend> m_backend;
    std::shared_ptr<ListenerRegistry> m_listeners;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_servingConnection;
    QMetaObject::Connection m_refusedConnection;
    QMetaObject::Connection m_landedConnection;
    QMetaObject::Connection m_returnConnection;
    bool m_persistence = true;
};

// Opens (or shares, within this process) the backend the options select.
// A server backend works as whoever the session says.
std::shared_ptr<DatabaseBackend> openDatabaseBackend(const CloudOptions& options,
                                                     const std::shared_ptr<ServerSession>& session);

} // namespace cloud
