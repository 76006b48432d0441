/*
 * Wraps a queue stream so that each list first passes through a status tracker, which picks the
 * cues, and the sound player, which starts them.
 */
#include "services/queue_sound_service.h"

#include "services/queue_sound_player.h"
#include "services/queue_status_sound_tracker.h"

#include <memory>

namespace services {

QueueService::QueueStream queueStreamWithSounds(const QueueService::QueueStream& queue)
{
    using Sink = QueueService::QueueStream::Sink;
    return QueueService::QueueStream([queue](Sink sink) -> std::unique_ptr<QObject> {
        // Held by shared pointer so that copies of the list handler keep using one memory of
        // statuses.
        auto tracker = std::make_shared<QueueStatusSoundTracker>();
        auto onList = [tracker, onValue = sink.onValue](const QList<models::QueueEntry>& entries) {
            for (QueueSoundEvent cue : tracker->detect(entries))
                QueueSoundPlayer::instance()._play(cue);
            onValue(entries);
        };
        return queue.listen(std::move(onList), sink.onError, sink.onDone);
    });
}

} // namespace services
