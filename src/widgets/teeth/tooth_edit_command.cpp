/*
 * Compares tooth records by content to decide whether an edit can still be taken back.
 */
#include "widgets/teeth/tooth_edit_command.h"

namespace widgets {

bool sameToothRecord(const models::ToothRecord& a, const models::ToothRecord& b)
{
    // Leaves out updatedAt; a missing note equals a blank one.
    return a.status == b.status && a.surfaces == b.surfaces
        && a.note.value_or(QString()).trimmed() == b.note.value_or(QString()).trimmed();
}

models::ToothChart ToothEditCommand::revert(const models::ToothChart& chart) const
{
    if (!sameToothRecord(chart[tooth], after))
        return chart;
    return chart.withTooth(tooth, before);
}

} // namespace widgets
