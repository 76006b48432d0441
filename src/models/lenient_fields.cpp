/*
 * Reads stored values leniently, giving empty text or an empty list where the value is absent or
 * unsuitable.
 */
#include "models/lenient_fields.h"

namespace models {

QString anyAsText(const ValueMap& m, const QString& key)
{
    const Value v = m.value(key);
    return isAbsent(v) ? QString() : textForm(v);
}

ValueList listOrEmpty(const ValueMap& m, const QString& key)
{
    const Value v = m.value(key);
    return v.isArray() ? v.toList() : ValueList();
}

} // namespace models
