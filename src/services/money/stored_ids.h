#pragma once

#include <QString>

namespace services {

// Whether an id read from stored data can stand as one document id: not empty, no "/", not "." or "..".
// Anything else could make a path point at another collection or document.
bool isSingleSegmentId(const QString& id);

} // namespace services
