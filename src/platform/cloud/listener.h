#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace cloud {

class ListenerRegistry;

// A live subscription. Snapshots and errors arrive on the thread that created it; destroying it stops
// the listening at once (no callback runs after the destructor). After an error nothing more arrives.
class Listener : public QObject {
    Q_OBJECT
public:
    ~Listener() override;

    bool isActive() const;

private:
    friend class ListenerRegistry;
    Listener(std::weak_ptr<ListenerRegistry> registry, quint64 id);

    std::weak_ptr<ListenerRegistry> m_registry;
    quint64 m_id = 0;
};

} // namespace cloud
