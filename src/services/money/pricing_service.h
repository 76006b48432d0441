#pragma once

#include "models/pricing_settings.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>

namespace services {

// The clinic's pricing (clinic_settings/pricing) through this window's 300-second copy, which only a save
// in this window clears.
class PricingService {
public:
    static constexpr int cacheSeconds = 300;

    explicit PricingService(cloud::Database database);

    // Never fails: a missing document or any failure gives the defaults (a failure leaves the copy alone).
    QCoro::Task<models::PricingSettings> getPricing() const;
    // The same read, but a failure reaches the caller: for writers of money, where a default price of 0 would
    // be written as if it were the clinic's.
    QCoro::Task<models::PricingSettings> _readPricing() const;
    // Always a fresh read (a failure reaches the caller), which also refreshes the copy for the others: for the
    // page that shows the stored pricing and follows its changes.
    QCoro::Task<models::PricingSettings> readStoredPricing() const;
    // The pricing document as any window or computer writes it, unconverted: for a screen that reads again.
    cloud::LiveStream<cloud::DocumentSnapshot> pricingChanges() const;
    // Administrators only ("permission-denied"). A new currency once money was recorded anywhere fails with
    // the StateError "currency_change_not_allowed" and writes nothing; a failed read of the current
    // pricing fails the save.
    QCoro::Task<void> savePricing(models::PricingSettings settings) const;
    // True when any payment, expense, sale or procedure exists.
    QCoro::Task<bool> _hasFinancialHistory() const;

    static void resetProcessState();

private:
    cloud::Database m_database;
};

} // namespace services
