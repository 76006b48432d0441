#pragma once

#include <QString>

// What the product calls itself and shows, answered from the current edition at the moment of the call.
class Brand {
public:
    static QString logoAsset();
    static QString defaultPaletteId();
};
