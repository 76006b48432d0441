/*
 * Compares two states of a treatment field by field and stops at the first difference.
 */
#include "models/procedure_details.h"

#include <QSet>

namespace models {

bool sameProcedureDetails(const Treatment& before, const Treatment& after)
{
    const auto trimmed = [](const std::optional<QString>& notes) { return notes.value_or(QString()).trimmed(); };
    // Price and discount must match exactly, without a tolerance. The sets also drop repeats, so
    // teeth 11, 11, 12 equal 12, 11.
    return before.procedureCode == after.procedureCode && before.procedureName == after.procedureName
        && before.price == after.price && before.discount == after.discount
        && QSet<int>(before.toothNumbers.cbegin(), before.toothNumbers.cend())
        == QSet<int>(after.toothNumbers.cbegin(), after.toothNumbers.cend())
        && QSet<QString>(before.surfaces.cbegin(), before.surfaces.cend())
        == QSet<QString>(after.surfaces.cbegin(), after.surfaces.cend())
        && trimmed(before.notes) == trimmed(after.notes);
}

} // namespace models
