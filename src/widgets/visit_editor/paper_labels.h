#pragma once
// The name and icon of a paper, an imaging kind and an item type wherever the visit screens name them.

#include "models/paper_type.h"

#include <QString>

namespace l10n {
class AppStrings;
}

namespace widgets {

QString paperLabel(const l10n::AppStrings& strings, const models::PaperType& paper);
// The Material icon name that marks the paper.
QString paperIcon(const models::PaperType& paper);
QString imagingKindLabel(const l10n::AppStrings& strings, models::ImagingKind kind);
// The kind of an item of a visit note (not the kind of a visit).
QString visitTypeLabel(const l10n::AppStrings& strings, models::VisitItemType type);

} // namespace widgets
