#pragma once

#include "models/queue_entry.h"
#include "services/queue_sound_event.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace services {

// One listener's memory of the queue: the status each entry had in the previous list. Cues come from the
// difference between two lists, so every window that follows the queue hears every change, whoever made it.
class QueueStatusSoundTracker {
public:
    // The cues the new list calls for, each at most once, in the order they were found. The first list
    // only fills the memory: a listener starts silent.
    QList<QueueSoundEvent> detect(const QList<models::QueueEntry>& entries);

private:
    std::optional<QHash<QString, QString>> m_previous; // entry id -> status
};

} // namespace services
