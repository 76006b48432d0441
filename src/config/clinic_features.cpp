/*
 * Holds the clinic's switches for the whole process, read from its configuration map.
 * setFromConfig replaces the values silently; published then marks them loaded and tells
 * listeners, so it belongs after the values are in place.
 */
#include "config/clinic_features.h"

#include "branding/app_vertical.h"
#include "constants/config_keys.h"

namespace {

bool isTrue(const cloud::ValueMap& config, const QString& key)
{
    const auto it = config.constFind(key);
    // Strict about type: a text "true" or a number 1 counts as off, like a missing key.
    return it != config.cend() && it->isBool() && it->toBool();
}

} // namespace

ClinicFeatures* ClinicFeatures::instance()
{
    static ClinicFeatures* features = new ClinicFeatures;
    return features;
}

models::VitalSignsSettings& ClinicFeatures::vitalSigns()
{
    static models::VitalSignsSettings settings;
    return settings;
}

bool ClinicFeatures::hasProcedures()
{
    return Vertical::isDental() || proceduresEnabled;
}

bool ClinicFeatures::hasQuickProcedure()
{
    return hasProcedures() && quickProcedureEnabled;
}

bool ClinicFeatures::quickProcedureEnabledFromConfig(const cloud::ValueMap& config)
{
    const auto it = config.constFind(ConfigKeys::quickProcedureEnabled);
    // The opposite default to isTrue: a missing or non-boolean value leaves the switch on, and an
    // explicit false turns it off.
    return !(it != config.cend() && it->isBool() && !it->toBool());
}

void ClinicFeatures::setFromConfig(const cloud::ValueMap& config)
{
    // A key gone from the configuration resets its switch to the default instead of keeping the
    // previous value.
    proceduresEnabled = isTrue(config, ConfigKeys::proceduresEnabled);
    quickProcedureEnabled = quickProcedureEnabledFromConfig(config);
    receptionCollectsOnly = isTrue(config, ConfigKeys::receptionCollectsOnly);
    receptionFullAccess = isTrue(config, ConfigKeys::receptionFullAccess);
    requirePaymentBeforeClose = isTrue(config, ConfigKeys::requirePaymentBeforeClose);
    referralsEnabled = isTrue(config, ConfigKeys::referralsEnabled);
    plainPaperPrinting = isTrue(config, ConfigKeys::plainPaperPrinting);
    vitalSigns() = models::VitalSignsSettings::fromConfig(config);
}

void ClinicFeatures::published()
{
    // Both are updated before the signal, so a directly connected slot already sees the new state.
    s_loaded = true;
    ++s_revision;
    emit instance()->changed();
}
