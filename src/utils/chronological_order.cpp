/*
 * Gives a record its sort key; unparsable day text falls back to createdAt.
 */
#include "utils/chronological_order.h"

#include "utils/date_helpers.h"

namespace utils {

QDateTime chronologicalKey(const QString& dayText, const QDateTime& createdAt)
{
    return parseIsoDateTime(dayText).value_or(createdAt);
}

} // namespace utils
