/*
 * Judges an id by its text alone, without any database read.
 */
#include "services/money/stored_ids.h"

namespace services {

bool isSingleSegmentId(const QString& id)
{
    // Dots fail only as the whole id: "a..b" passes.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..")
        && id.size() <= 1500;
}

} // namespace services
