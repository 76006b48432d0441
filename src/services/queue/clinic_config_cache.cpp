/*
 * Hands a stored config map back until it grows too old or is cleared. Each operation reaches the
 * same function-local copy, and whichever runs first also registers the clear hook, so nothing is
 * stored before that hook is in place.
 */
#include "services/queue/clinic_config_cache.h"

#include "services/treatment_service.h"
#include "utils/clock.h"

#include <QDateTime>

namespace services {

namespace {

struct ClinicConfigCopy {
    std::optional<cloud::ValueMap> config;
    std::optional<QDateTime> readAt;
};

ClinicConfigCopy& clinicConfigCopy()
{
    static ClinicConfigCopy copy;
    static const bool hooked = [] {
        TreatmentService::setConfigurationWrittenHook([] { ClinicConfigCache::clear(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return copy;
}

} // namespace

std::optional<cloud::ValueMap> ClinicConfigCache::fresh(int maxAgeSeconds)
{
    const ClinicConfigCopy& copy = clinicConfigCopy();
    if (!copy.config || !copy.readAt)
        return std::nullopt;
    const qint64 age = copy.readAt->msecsTo(utils::Clock::now());
    // A negative age, as after the clock is set back, counts as stale. With maxAgeSeconds 60, an
    // age of 59999 ms is served and 60000 is not.
    if (age < 0 || age >= qint64(maxAgeSeconds) * 1000)
        return std::nullopt;
    return copy.config;
}

void ClinicConfigCache::store(const cloud::ValueMap& config)
{
    ClinicConfigCopy& copy = clinicConfigCopy();
    copy.config = config;
    copy.readAt = utils::Clock::now();
}

void ClinicConfigCache::clear()
{
    ClinicConfigCopy& copy = clinicConfigCopy();
    copy.config.reset();
    copy.readAt.reset();
}

} // namespace services
