#pragma once

#include "models/tooth_chart.h"

namespace widgets {

// One edit of one tooth on a shown chart: applied at once, put back alone if its write fails, so a tooth
// edited meanwhile keeps its new state.
struct ToothEditCommand {
    int tooth = 0;
    models::ToothRecord before;
    models::ToothRecord after;

    models::ToothChart apply(const models::ToothChart& chart) const { return chart.withTooth(tooth, after); }
    // Puts the tooth back unless a later edit of the same tooth is shown now.
    models::ToothChart revert(const models::ToothChart& chart) const;
};

bool sameToothRecord(const models::ToothRecord& a, const models::ToothRecord& b);

} // namespace widgets
