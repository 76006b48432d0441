/*
 * Opens an app's storage backend on first use and wires its signals to the live listeners and to
 * the callbacks set on the core. Changes and serving switches go to the listener registry; news
 * about queued writes and the server's return goes to the callbacks. The lambdas hold weak
 * pointers, so a backend that lives longer keeps neither the registry nor the core alive. The
 * check methods stand apart from this and throw from flags alone, without opening the backend.
 */
#include "platform/cloud/internal/database_core.h"

#include "platform/cloud/internal/listener_registry.h"

namespace cloud {

DatabaseCore::DatabaseCore(const CloudOptions& options)
    : m_options(options)
{
}

std::shared_ptr<DatabaseCore> DatabaseCore::create(const CloudOptions& options, std::shared_ptr<ServerSession> session)
{
    // The registry is built from a shared pointer to the core, which cannot be had while the
    // constructor runs, so it is made in a second step here. The private constructor also rules
    // out std::make_shared.
    std::shared_ptr<DatabaseCore> core(new DatabaseCore(options));
    core->m_session = std::move(session);
    core->m_listeners = std::make_shared<ListenerRegistry>(core);
    return core;
}

DatabaseCore::~DatabaseCore()
{
    // The backend may be shared within the process and outlive this core, so its signals are cut
    // here. If it was never opened, the connections are empty and disconnecting them does nothing.
    QObject::disconnect(m_changedConnection);
    QObject::disconnect(m_servingConnection);
    QObject::disconnect(m_refusedConnection);
    QObject::disconnect(m_landedConnection);
    QObject::disconnect(m_returnConnection);
}

void DatabaseCore::setPersistenceEnabled(bool enabled)
{
    // Kept even when no backend is open yet: backend() passes the value on once it opens one.
    m_persistence = enabled;
    if (m_backend)
        m_backend->setPersistence(enabled);
}

DatabaseBackend& DatabaseCore::backend()
{
    if (!m_backend) {
        // If opening throws, m_backend stays empty and nothing is connected, so the next call
        // starts again from here.
        m_backend = openDatabaseBackend(m_options, m_session);
        std::weak_ptr<ListenerRegistry> registry = m_listeners;
        m_changedConnection = QObject::connect(m_backend.get(), &DatabaseBackend::changed, m_listeners.get(),
                                               [registry](const ChangeSet& changes) {
                                                   if (auto r = registry.lock())
                                                       r->onChanged(changes);
                                               });
        m_backend->followedDocuments = [registry](const ChangeSet& changes) {
            const std::shared_ptr<ListenerRegistry> r = registry.lock();
            // With the registry gone there are no listeners left, so no document counts as
            // followed.
            return r ? r->followedDocuments(changes) : QSet<QString>();
        };
        m_backend->setPersistence(m_persistence);
        std::weak_ptr<DatabaseCore> self = weak_from_this();
        m_refusedConnection = QObject::connect(m_backend.get(), &DatabaseBackend::queuedWritesRefused,
                                               m_listeners.get(), [self](const QStringList& paths) {
                                                   // The callback is looked up when the signal arrives,
                                                   // so it may be set or replaced after the backend was
                                                   // opened. The locked pointer keeps the core alive
                                                   // until the callback returns.
                                                   const std::shared_ptr<DatabaseCore> core = self.lock();
                                                   if (core && core->onQueuedWritesRefused)
                                                       core->onQueuedWritesRefused(paths);
                                               });
        m_landedConnection = QObject::connect(m_backend.get(), &DatabaseBackend::queuedWritesLanded,
                                              m_listeners.get(), [self](const QStringList& paths) {
                                                  const std::shared_ptr<DatabaseCore> core = self.lock();
                                                  if (core && core->onQueuedWritesLanded)
                                                      core->onQueuedWritesLanded(paths);
                                              });
        m_returnConnection
            = QObject::connect(m_backend.get(), &DatabaseBackend::serverReachedAgain, m_listeners.get(), [self] {
                  const std::shared_ptr<DatabaseCore> core = self.lock();
                  if (core && core->onServerReachedAgain)
                      core->onServerReachedAgain();
              });
        m_servingConnection = QObject::connect(m_backend.get(), &DatabaseBackend::servingChanged, m_listeners.get(),
                                               [registry] {
                                                   if (auto r = registry.lock())
                                                       r->onServingChanged();
                                               });
    }
    return *m_backend;
}

void DatabaseCore::checkUsable() const
{
    // Deletion is tested first, so a deleted app reports "failed-precondition" even while a
    // failure is simulated.
    if (terminated)
        throw CloudError(QStringLiteral("failed-precondition"), QStringLiteral("The cloud app was deleted."));
    if (simulatedFailure)
        throw CloudError(*simulatedFailure, QStringLiteral("Simulated failure."));
}

void DatabaseCore::checkReadable(const QString& pathOrGroup) const
{
    checkUsable();
    // The lookup takes the exact string: an entry for a collection does not cover the paths of the
    // documents in it.
    const auto it = simulatedReadFailures.constFind(pathOrGroup);
    if (it != simulatedReadFailures.constEnd())
        throw CloudError(*it, QStringLiteral("Simulated read failure."));
}

void DatabaseCore::checkWritable() const
{
    checkUsable();
    if (simulatedWriteFailure)
        throw CloudError(*simulatedWriteFailure, QStringLiteral("Simulated write failure."));
}

} // namespace cloud
