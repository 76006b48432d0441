/*
 * Turns dotted field names into the field paths of a MergeFields set, keeping their order.
 */
#include "platform/cloud/set_options.h"

namespace cloud {

SetOptions SetOptions::mergeFields(const QStringList& dottedFields)
{
    SetOptions options{Mode::MergeFields, {}};
    for (const QString& f : dottedFields)
        options.fields.append(FieldPath::fromDotted(f));
    return options;
}

} // namespace cloud
