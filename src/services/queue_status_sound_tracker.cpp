/*
 * Turns successive queue lists into cues by comparing each entry's status with the one it had in
 * the list before.
 */
#include "services/queue_status_sound_tracker.h"

namespace services {

using models::QueueEntry;
namespace QueueStatus = models::QueueStatus;

QList<QueueSoundEvent> QueueStatusSoundTracker::detect(const QList<QueueEntry>& entries)
{
    QHash<QString, QString> current;
    current.reserve(entries.size());
    for (const QueueEntry& e : entries)
        current.insert(e.id, e.status);
    // The exchange comes before the check for a first list, so the memory is filled even when
    // nothing is returned.
    const std::optional<QHash<QString, QString>> previous = std::exchange(m_previous, std::move(current));
    if (!previous)
        return {};

    QList<QueueSoundEvent> cues;
    const auto add = [&cues](QueueSoundEvent cue) {
        if (!cues.contains(cue))
            cues.append(cue);
    };
    for (const QueueEntry& e : entries) {
        // Patients registered at the desk but not yet in the doctor's line make no sound.
        if (!e.isQueue())
            continue;
        const auto before = previous->constFind(e.id);
        const bool known = before != previous->constEnd();
        // An unknown entry already in progress counts as just gone in; one first seen as completed
        // stays silent.
        if (e.isInProgress() && (!known || *before != QueueStatus::inProgress))
            add(QueueSoundEvent::enteredRoom);
        else if (e.status == QueueStatus::completed && known && *before != QueueStatus::completed)
            add(QueueSoundEvent::completed);
    }
    return cues;
}

} // namespace services
