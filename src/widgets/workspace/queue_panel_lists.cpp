/*
 * Splits the day's entries by status in one pass, then orders the waiting and the seen; entries of
 * another stage or status are left out.
 */
#include "widgets/workspace/queue_panel_lists.h"

#include <algorithm>

namespace widgets {

QueuePanelLists QueuePanelLists::from(const QList<models::QueueEntry>& entries)
{
    QueuePanelLists lists;
    for (const models::QueueEntry& e : entries) {
        if (e.stage != models::QueueStage::queue)
            continue;
        if (e.status == models::QueueStatus::waiting)
            lists.waiting << e;
        else if (e.status == models::QueueStatus::inProgress)
            lists.inRoom << e;
        else if (e.status == models::QueueStatus::completed)
            lists.seen << e;
    }
    std::stable_sort(lists.waiting.begin(), lists.waiting.end(),
        [](const models::QueueEntry& a, const models::QueueEntry& b) { return a.position < b.position; });
    std::stable_sort(
        lists.seen.begin(), lists.seen.end(), [](const models::QueueEntry& a, const models::QueueEntry& b) {
            // Two finish times compare with each other, a lone one goes first, and positions
            // decide when both are missing. Finishes at 10:05 and 10:40 and untimed entries at
            // positions 3 and 7 come out as 10:40, 10:05, 7, 3.
            if (a.completedAt && b.completedAt)
                return *a.completedAt > *b.completedAt;
            if (a.completedAt || b.completedAt)
                return a.completedAt.has_value();
            return a.position > b.position;
        });
    return lists;
}

} // namespace widgets
