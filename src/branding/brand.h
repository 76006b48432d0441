#pragma once

#include <QString>

namespace l10n {
class AppStrings;
}

// What the product calls itself and shows, answered from the current edition at the moment of the call.
class Brand {
public:
    static QString name(const l10n::AppStrings& strings); // product name
    static QString tagline(const l10n::AppStrings& strings);
    static QString logoAsset();
    static QString defaultPaletteId();
};
