// The clinic-day settings of QueueService: the keys it reads and writes in clinic_settings/config.

#include "constants/config_keys.h"
#include "models/record_mapping.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/set_options.h"
#include "services/queue/clinic_config_cache.h"
#include "services/queue/queue_service.h"
#include "services/signed_in_staff.h"

#include <QDebug>
#include <algorithm>

namespace services {

namespace clinic_day_settings_detail {

const QString kRegistrationEnabled = QStringLiteral("registrationEnabled");
const QString kOpeningTime = QStringLiteral("openingTime");
const QString kAvgDoctorMinutes = QStringLiteral("avgDoctorMinutes");
// Serves both as the fallback when no number is stored and as the value a reset writes, so the two
// agree.
constexpr double kDefaultDoctorMinutes = 10.0;

cloud::DocumentRef configDoc(const cloud::Database& db)
{
    return db.collection(QStringLiteral("clinic_settings")).doc(QStringLiteral("config"));
}

// A stored value of the wrong kind must not stop a desk from adding patients: it reads as the default and
// leaves one log line.
bool boolOr(const cloud::ValueMap& config, const QString& key, bool fallback)
{
    // A missing or null value is ordinary and takes the fallback without a log line; only a value
    // of another type, such as the text "true", is logged.
    const auto it = config.constFind(key);
    if (it == config.constEnd() || it->isNull())
        return fallback;
    if (!it->isBool()) {
        qDebug().noquote() << "[queue] config " + key + " is not a boolean: read as " + (fallback ? "true" : "false");
        return fallback;
    }
    return it->toBool();
}

// weeklyOffDays keeps only its numbers; a list of anything else reads as no weekly days off.
cloud::ValueMap withNumericWeekdays(cloud::ValueMap config)
{
    const auto it = config.constFind(ConfigKeys::weeklyOffDays);
    // The key stays absent instead of becoming an empty list, so DayOffSettings::fromMap can still
    // tell the two apart.
    if (it == config.constEnd())
        return config;
    cloud::ValueList numbers;
    if (it->isArray()) {
        for (const cloud::Value& v : it->toList()) {
            if (v.isNumber())
                numbers.append(v);
        }
    }
    // For [1, "x", 5] the kept numbers are [1, 5], and two against three triggers the log line. A
    // value that is no list at all is logged too and leaves numbers empty.
    if (!it->isArray() || numbers.size() != it->toList().size())
        qDebug().noquote() << "[queue] config weeklyOffDays holds values that are not weekday numbers";
    // Comes after the last use of the iterator, which the insert may invalidate.
    config.insert(ConfigKeys::weeklyOffDays, numbers);
    return config;
}

models::DayOffSettings dayOffFrom(const cloud::ValueMap& config)
{
    return models::DayOffSettings::fromMap(withNumericWeekdays(config));
}

// A missing key and a value that is not a map both reach fromMap as nullopt, so the defaults are
// chosen in the model and not here.
models::FollowUpSettings followUpFrom(const cloud::ValueMap& config)
{
    const auto it = config.constFind(ConfigKeys::followUp);
    if (it != config.constEnd() && it->isMap())
        return models::FollowUpSettings::fromMap(it->toMap());
    return models::FollowUpSettings::fromMap(std::nullopt);
}

// With force the cached copy is skipped, yet the result is still stored, so later unforced reads
// benefit from it. A missing document is cached as an empty map, which callers turn into defaults.
// If the read throws, store is not reached and the old copy stays. The database handle is taken by
// value because _config returns the task unfinished and the coroutine needs its own copy.
QCoro::Task<cloud::ValueMap> readConfig(cloud::Database db, bool force)
{
    if (!force) {
        if (const std::optional<cloud::ValueMap> cached = ClinicConfigCache::fresh(QueueService::configCacheSeconds))
            co_return *cached;
    }
    const cloud::DocumentRef ref = configDoc(db);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    const cloud::ValueMap config = snapshot.exists() ? snapshot.data() : cloud::ValueMap();
    ClinicConfigCache::store(config);
    co_return config;
}

// Writes one key of the config document after the role check. If the check or the write throws,
// the cached copy is left alone, and a failed check means nothing is written.
QCoro::Task<void> writeConfigKey(cloud::Database db, QString key, cloud::Value value, bool frontDesk = false)
{
    const SignedInStaff staff(db);
    if (frontDesk)
        co_await staff.requireFrontDesk(QStringLiteral("Only administrators and the front desk change follow-ups."));
    else
        co_await staff.requireAdmin(QStringLiteral("Only administrators change the clinic's day settings."));
    const cloud::DocumentRef ref = configDoc(db);
    const cloud::ValueMap fields{{key, value}};
    // Merging leaves the document's other settings in place; a plain set would replace them with
    // this one key.
    co_await ref.set(fields, cloud::SetOptions::merge());
    // Cleared only after the write has finished: if it were cleared before, a read running during
    // the wait could store the old map again.
    ClinicConfigCache::clear();
}

} // namespace clinic_day_settings_detail

namespace cds = clinic_day_settings_detail;

QCoro::Task<cloud::ValueMap> QueueService::_config(bool force) const
{
    return cds::readConfig(m_database, force);
}

// Takes the unforced path, so the answer may come from a copy up to configCacheSeconds old.
QCoro::Task<models::DayOffSettings> QueueService::getDayOffSettings() const
{
    const cloud::ValueMap config = co_await cds::readConfig(m_database, false);
    co_return cds::dayOffFrom(config);
}

QCoro::Task<models::FollowUpSettings> QueueService::getFollowUpSettings() const
{
    const cloud::ValueMap config = co_await cds::readConfig(m_database, false);
    co_return cds::followUpFrom(config);
}

QCoro::Task<bool> QueueService::isRegistrationEnabled() const
{
    const cloud::ValueMap config = co_await cds::readConfig(m_database, false);
    co_return cds::boolOr(config, cds::kRegistrationEnabled, false);
}

cloud::LiveStream<cloud::DocumentSnapshot> QueueService::configChanges() const
{
    return cloud::snapshotStream(cds::configDoc(m_database));
}

// Follows the live document and not the cached copy. It shares boolOr and the false fallback with
// isRegistrationEnabled, so a missing document or key reads as off in both. No comparison with the
// previous value is made here, so a change to another setting can pass on the same bool again.
cloud::LiveStream<bool> QueueService::watchRegistrationEnabled() const
{
    const cloud::DocumentRef ref = cds::configDoc(m_database);
    // The reference is captured by value, so starting the listener later does not need this
    // QueueService object.
    return cloud::LiveStream<bool>([ref](cloud::LiveStream<bool>::Sink sink) -> std::unique_ptr<QObject> {
        return ref.listen(
            [onValue = sink.onValue](const cloud::DocumentSnapshot& s) {
                onValue(cds::boolOr(s.exists() ? s.data() : cloud::ValueMap(), cds::kRegistrationEnabled, false));
            },
            sink.onError);
    });
}

QCoro::Task<QMap<QString, double>> QueueService::getDoctorTimeSettings() const
{
    const cloud::ValueMap config = co_await cds::readConfig(m_database, false);
    const cloud::Value stored = config.value(cds::kAvgDoctorMinutes);
    // A stored number is returned as it is, so 12 gives 12; a missing key or a text gives 10.
    co_return QMap<QString, double>{
        {cds::kAvgDoctorMinutes, stored.isNumber() ? stored.toDouble() : cds::kDefaultDoctorMinutes}};
}

// Forces a database read, so it does not answer from the cached copy, and refreshes that copy for
// the other getters on the way. All fields come from the same map and therefore describe one state
// of the document.
QCoro::Task<ClinicDaySettings> QueueService::getClinicSettings() const
{
    const cloud::ValueMap config = co_await cds::readConfig(m_database, true);
    ClinicDaySettings s;
    s.dayOff = cds::dayOffFrom(config);
    s.followUp = cds::followUpFrom(config);
    const cloud::Value opening = config.value(cds::kOpeningTime);
    if (opening.isString())
        s.openingTime = opening.toString();
    s.plainPaperPrinting = models::readTrueFlag(config, ConfigKeys::plainPaperPrinting);
    s.proceduresEnabled = models::readTrueFlag(config, ConfigKeys::proceduresEnabled);
    const cloud::Value quick = config.value(ConfigKeys::quickProcedureEnabled);
    // On unless a stored boolean false turns it off: a missing key, a null or a text reads as
    // true, the opposite of the registration switch below.
    s.quickProcedureEnabled = !(quick.isBool() && !quick.toBool());
    s.receptionCollectsOnly = models::readTrueFlag(config, ConfigKeys::receptionCollectsOnly);
    s.receptionFullAccess = models::readTrueFlag(config, ConfigKeys::receptionFullAccess);
    s.referralsEnabled = models::readTrueFlag(config, ConfigKeys::referralsEnabled);
    s.registrationEnabled = cds::boolOr(config, cds::kRegistrationEnabled, false);
    s.requirePaymentBeforeClose = models::readTrueFlag(config, ConfigKeys::requirePaymentBeforeClose);
    s.vitalSigns = models::VitalSignsSettings::fromConfig(config);
    co_return s;
}

// The list is taken by value, so sorting does not touch the caller's. Input 5, 1, 3 is stored as
// [1, 3, 5]; duplicates are kept.
QCoro::Task<void> QueueService::setWeeklyOffDays(QList<int> weekdays) const
{
    std::sort(weekdays.begin(), weekdays.end());
    cloud::ValueList list;
    for (int day : weekdays)
        list.append(day);
    return cds::writeConfigKey(m_database, ConfigKeys::weeklyOffDays, list);
}

QCoro::Task<void> QueueService::setRegistrationEnabled(bool enabled) const
{
    return cds::writeConfigKey(m_database, cds::kRegistrationEnabled, enabled);
}

QCoro::Task<void> QueueService::setFollowUpSettings(models::FollowUpSettings settings) const
{
    // The final true selects the front-desk check; the other setters here keep the default, which
    // asks for an administrator.
    return cds::writeConfigKey(m_database, ConfigKeys::followUp, settings.toMap(), true);
}

QCoro::Task<void> QueueService::setOpeningTime(QString time) const
{
    return cds::writeConfigKey(m_database, cds::kOpeningTime, time);
}

QCoro::Task<void> QueueService::updateDoctorTimeSettings(double minutes) const
{
    return cds::writeConfigKey(m_database, cds::kAvgDoctorMinutes, minutes);
}

QCoro::Task<void> QueueService::resetDoctorTimeSettings() const
{
    // Stores 10 as an ordinary value and does not remove the key, so a later change of the default
    // constant would not reach a clinic that has reset.
    return cds::writeConfigKey(m_database, cds::kAvgDoctorMinutes, cds::kDefaultDoctorMinutes);
}

} // namespace services
