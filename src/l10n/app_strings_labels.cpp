#include "l10n/app_strings_labels.h"

namespace l10n::AppStringsLabels {

QString maritalStatusLabel(const AppStrings& strings, const std::optional<QString>& stored)
{
    if (!stored)
        return QString();
    if (*stored == u"single")
        return strings.maritalSingle();
    if (*stored == u"married")
        return strings.maritalMarried();
    if (*stored == u"divorced")
        return strings.maritalDivorced();
    if (*stored == u"widowed")
        return strings.maritalWidowed();
    return *stored;
}

QString genderLabel(const AppStrings& strings, const std::optional<QString>& stored)
{
    if (!stored)
        return QString();
    if (*stored == u"male")
        return strings.male();
    if (*stored == u"female")
        return strings.female();
    return *stored;
}

QString visitTypeLabel(const AppStrings& strings, const std::optional<QString>& kind)
{
    if (kind == u"followup")
        return strings.visitTypeFollowUp();
    if (kind == u"free")
        return strings.freeVisitType();
    return strings.visitTypeOrdinary();
}

} // namespace l10n::AppStringsLabels
