#pragma once

#include "services/queue/queue_service.h"

namespace services {

// The same lists as the given stream, playing the waiting room's cues on the way: every listener gets its
// own subscription to the given stream and its own QueueStatusSoundTracker, starts the cues a list calls
// for, then receives the list unchanged. Errors and the end pass through; cancelling ends the inner
// subscription too.
QueueService::QueueStream queueStreamWithSounds(const QueueService::QueueStream& queue);

} // namespace services
