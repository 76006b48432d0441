#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace models {

// The clinic's pricing: the document clinic_settings/pricing.
struct PricingSettings {
    double visitPrice = 0;
    QString currency = QStringLiteral("IQD");
    bool revisitFree = false;
    int revisitFreeDays = 14;

    // Throws RecordTypeError for a stored value of the wrong kind; a blank currency reads as "IQD".
    static PricingSettings fromMap(const ValueMap& data);
    ValueMap toMap() const; // without updatedAt

    // Free when the switch is on and asOf lies 0 to revisitFreeDays calendar days after the last charged
    // visit. Calendar days, not 24-hour spans: a stretch across a daylight-saving change stays its length.
    bool isFreeRevisit(const std::optional<QDateTime>& lastCharged, const std::optional<QDateTime>& asOf = {}) const;

    friend bool operator==(const PricingSettings&, const PricingSettings&) = default;
};

} // namespace models
