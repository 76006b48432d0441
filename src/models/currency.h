#pragma once

#include "platform/cloud/value.h"

#include <QString>

namespace models {

// Money is whole currency units beside a currency code; records without one are in this currency.
inline const QString defaultCurrency = QStringLiteral("IQD");

// The procedure-money records (treatments, account, plan) also treat a stored code made only of blanks
// as no code; the other records keep a stored empty text as it is.
QString readCurrencyBlankAsDefault(const cloud::ValueMap& m);

} // namespace models
