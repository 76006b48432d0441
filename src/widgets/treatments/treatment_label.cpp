/*
 * Builds the one-line name of a procedure: just its name when it has no tooth numbers, otherwise
 * the name, the localized tooth word and the numbers in their stored order.
 */
#include "widgets/treatments/treatment_label.h"

#include "l10n/app_strings.h"
#include "models/treatment.h"

#include <QStringList>

namespace widgets {

QString treatmentLabel(const l10n::AppStrings& strings, const models::Treatment& treatment)
{
    if (treatment.toothNumbers.isEmpty())
        return treatment.procedureName;
    QStringList teeth;
    for (const int tooth : treatment.toothNumbers)
        teeth << QString::number(tooth);
    return treatment.procedureName + QStringLiteral("  ·  ") + strings.tooth() + QLatin1Char(' ')
        + teeth.join(QStringLiteral(", "));
}

} // namespace widgets
