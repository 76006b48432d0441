#pragma once

#include "platform/cloud/field_path.h"

#include <QList>
#include <QStringList>

namespace cloud {

// How a set writes: replace the whole document, merge the given maps into it (deep), or write only the
// named fields of the given data.
struct SetOptions {
    enum class Mode { Overwrite, Merge, MergeFields };

    Mode mode = Mode::Overwrite;
    QList<FieldPath> fields; // MergeFields only

    static SetOptions overwrite() { return {}; }
    static SetOptions merge() { return {Mode::Merge, {}}; }
    static SetOptions mergeFields(const QStringList& dottedFields);
};

} // namespace cloud
