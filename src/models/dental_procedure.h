#pragma once

#include "models/record_mapping.h"

#include <QString>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace models {

// One entry of the clinic's procedure catalogue (the `items` list of clinic_settings/dental_procedures).
// An entry is switched off rather than deleted.
struct DentalProcedure {
    QString code; // identity, compared exactly
    QString name; // base-language name
    std::optional<QString> nameAr;
    std::optional<QString> nameKu; // Northern Kurdish
    std::optional<QString> nameCkb; // Central Kurdish
    double defaultPrice = 0;
    bool active = true;

    static DentalProcedure fromMap(const ValueMap& data);
    ValueMap toMap() const;
    DentalProcedure copyWith(bool active) const;

    // The translation for the catalogue's language, trimmed, when it holds more than blanks; else the base
    // name as stored.
    QString localizedName(const l10n::AppStrings& strings) const;
    QString localizedName(const QString& localeCode) const;
};

} // namespace models
