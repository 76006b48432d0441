#pragma once

#include "branding/app_colors.h"

#include <QList>

namespace l10n {
class AppStrings;
}
#include <QString>

namespace theme {

// One of the colour palettes a workstation can choose: an id and the ten colours AppColors is filled from.
struct AppPalette {
    QString id;
    PaletteColors colors;

    // The six palettes in the order the settings list shows them.
    static const QList<AppPalette>& all();

    // The name the settings list shows.
    QString label(const l10n::AppStrings& strings) const;
};

// The first palette whose id equals the given text exactly; the first palette ("emerald") when none does.
const AppPalette& paletteById(const QString& id);

} // namespace theme
