#pragma once

#include <QString>

namespace services {

// A document id taken from a stored field (a payment id, a patient id) names exactly one document only when
// it is one path segment: not empty, no "/", not "." or "..", and of a length the databases index. Anything
// else could make a path point at another collection or document; callers skip it with a log line.
inline bool isSingleSegmentId(const QString& id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..")
        && id.size() <= 1500;
}

} // namespace services
