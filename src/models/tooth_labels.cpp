/*
 * Maps tooth statuses and surfaces to fixed colours and translated words, and sorts statuses into
 * those of the whole tooth and those that sit on surfaces. The functions hold no state: words come
 * from the AppStrings passed in, so the language follows the caller, while colours do not depend
 * on it. Healthy belongs to neither group.
 */
#include "models/tooth_labels.h"

#include "l10n/app_strings.h"

namespace models {

QColor toothStatusColor(ToothStatus status)
{
    // Colours are 0xAARRGGBB with full alpha: 0xFFD84315 is red D8, green 43, blue 15. Without a
    // default case, a compiler can warn when a new status has no colour.
    switch (status) {
    case ToothStatus::healthy:
        return QColor::fromRgba(0xFFFFFFFF);
    case ToothStatus::caries:
        return QColor::fromRgba(0xFFD84315);
    case ToothStatus::filled:
        return QColor::fromRgba(0xFF1565C0);
    case ToothStatus::rootCanal:
        return QColor::fromRgba(0xFF6A1B9A);
    case ToothStatus::crown:
        return QColor::fromRgba(0xFFF9A825);
    case ToothStatus::needsExtraction:
        return QColor::fromRgba(0xFFC62828);
    case ToothStatus::missing:
        return QColor::fromRgba(0xFF9E9E9E);
    case ToothStatus::implant:
        return QColor::fromRgba(0xFF00838F);
    }
    return QColor::fromRgba(0xFFFFFFFF);
}

QString toothStatusLabel(const l10n::AppStrings& s, ToothStatus status)
{
    switch (status) {
    case ToothStatus::healthy:
        return s.toothHealthy();
    case ToothStatus::caries:
        return s.toothCaries();
    case ToothStatus::filled:
        return s.toothFilled();
    case ToothStatus::rootCanal:
        return s.toothRootCanal();
    case ToothStatus::crown:
        return s.toothCrown();
    case ToothStatus::needsExtraction:
        return s.toothNeedsExtraction();
    case ToothStatus::missing:
        return s.toothMissing();
    case ToothStatus::implant:
        return s.toothImplant();
    }
    // Reached only for a value outside the enumerators; it reads as healthy, matching the white
    // toothStatusColor gives then.
    return s.toothHealthy();
}

QString toothSurfaceLabel(const l10n::AppStrings& s, ToothSurface surface)
{
    switch (surface) {
    case ToothSurface::mesial:
        return s.surfaceMesial();
    case ToothSurface::occlusal:
        return s.surfaceOcclusal();
    case ToothSurface::distal:
        return s.surfaceDistal();
    case ToothSurface::buccal:
        return s.surfaceBuccal();
    case ToothSurface::lingual:
        return s.surfaceLingual();
    }
    return s.surfaceMesial();
}

bool isWholeToothStatus(ToothStatus status)
{
    switch (status) {
    case ToothStatus::missing:
    case ToothStatus::crown:
    case ToothStatus::implant:
    case ToothStatus::rootCanal:
    case ToothStatus::needsExtraction:
        return true;
    // Healthy, caries and filled land here, and so would a status added later until it is listed
    // above.
    default:
        return false;
    }
}

bool isSurfaceStatus(ToothStatus status)
{
    return status == ToothStatus::caries || status == ToothStatus::filled;
}

} // namespace models
