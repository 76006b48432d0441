#pragma once

#include "models/queue_entry.h"

#include <QList>

namespace widgets {

// Today's queue as the queue panel shows it: only the queue stage; waiting by position, in the room in list
// order, seen by completion time newest first (those without one after, by position newest first).
struct QueuePanelLists {
    QList<models::QueueEntry> waiting;
    QList<models::QueueEntry> inRoom;
    QList<models::QueueEntry> seen;

    static QueuePanelLists from(const QList<models::QueueEntry>& entries);
};

} // namespace widgets
