/*
 * Reads a record's currency code; a code with other characters is returned untrimmed.
 */
#include "models/currency.h"

#include "models/record_mapping.h"

namespace models {

QString readCurrencyBlankAsDefault(const cloud::ValueMap& m)
{
    const QString code = readText(m, QStringLiteral("currency"), defaultCurrency);
    return code.trimmed().isEmpty() ? defaultCurrency : code;
}

} // namespace models
