#pragma once
// How every tooth drawing and printout names and colours a tooth's state.

#include "models/tooth_chart.h"

#include <QColor>
#include <QString>

namespace l10n {
class AppStrings;
}

namespace models {

QColor toothStatusColor(ToothStatus status);
QString toothStatusLabel(const l10n::AppStrings& strings, ToothStatus status);
QString toothSurfaceLabel(const l10n::AppStrings& strings, ToothSurface surface);
// Statuses of the whole tooth: they carry no surfaces.
bool isWholeToothStatus(ToothStatus status);
// Caries and fillings sit on surfaces.
bool isSurfaceStatus(ToothStatus status);

inline constexpr ToothStatus kAllToothStatuses[] = {
    ToothStatus::healthy,
    ToothStatus::caries,
    ToothStatus::filled,
    ToothStatus::rootCanal,
    ToothStatus::crown,
    ToothStatus::needsExtraction,
    ToothStatus::missing,
    ToothStatus::implant,
};
inline constexpr ToothSurface kAllToothSurfaces[] = {
    ToothSurface::mesial,
    ToothSurface::occlusal,
    ToothSurface::distal,
    ToothSurface::buccal,
    ToothSurface::lingual,
};

} // namespace models
