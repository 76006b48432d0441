/*
 * Ties a handle to its registry entry by id through a weak pointer, so one that outlives the
 * registry reports inactive and destroys without effect.
 */
#include "platform/cloud/listener.h"

#include "platform/cloud/internal/listener_registry.h"

namespace cloud {

Listener::Listener(std::weak_ptr<ListenerRegistry> registry, quint64 id)
    : m_registry(std::move(registry))
    , m_id(id)
{
}

Listener::~Listener()
{
    if (auto registry = m_registry.lock())
        registry->remove(m_id);
}

bool Listener::isActive() const
{
    auto registry = m_registry.lock();
    return registry && registry->contains(m_id);
}

} // namespace cloud
