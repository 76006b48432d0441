#pragma once

#include <QString>

namespace l10n {
class AppStrings;
}

// What the product calls itself and shows, answered from the current edition at the moment of the call.
class Brand {
public:
    static QString name(const l10n::AppStrings& strings); // product name
    // A text of the catalogue that names the product, naming the current edition's (the texts are written
    // with the medical edition's name, in its own or in Latin letters).
    static QString inText(const QString& text, const l10n::AppStrings& strings);
    // The product name as written in Latin letters whatever the language (messages to patients, documents).
    static QString latinName();
    static QString tagline(const l10n::AppStrings& strings);
    static QString logoAsset();
    static QString defaultPaletteId();
};
