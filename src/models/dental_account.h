#pragma once

#include "models/currency.h"

#include <QDateTime>
#include <optional>

namespace models {

// A patient's money summary over all their treatments (patients/{patientId}/care/account). The treatments
// service computes the sums; the record only carries them.
struct DentalAccount {
    double planTotal = 0; // non-cancelled treatments, net of discounts
    double completedTotal = 0; // the same over completed treatments only
    double paid = 0;
    QString currency = defaultCurrency;
    std::optional<QDateTime> updatedAt;

    // A missing account document reads as all defaults: pass the empty map.
    static DentalAccount fromMap(const cloud::ValueMap& data);
    template <class Snapshot>
    static DentalAccount fromDoc(const Snapshot& doc)
    {
        return fromMap(doc.exists() ? doc.data() : cloud::ValueMap());
    }
    cloud::ValueMap toMap() const;

    // Only completed treatments are owed; paying ahead is no negative balance.
    double balance() const;
};

} // namespace models
