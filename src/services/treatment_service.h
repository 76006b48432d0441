#pragma once

#include "models/vital_signs.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <functional>

namespace services {

// Treatments of the clinic; here, the clinic-wide feature switches of clinic_settings/config, which it
// loads into ClinicFeatures for the whole window and writes back.
class TreatmentService {
public:
    explicit TreatmentService(cloud::Database database);

    // Reads the configuration directly (no cache), sets every switch and publishes. Never fails: a failed
    // read is logged and keeps the switches. Answers proceduresEnabled.
    QCoro::Task<bool> loadProceduresEnabled() const;

    // Each writes its key with merge, then sets the switch; a failed write reaches the caller and changes
    // nothing in memory. Only setProceduresEnabled publishes.
    QCoro::Task<void> setProceduresEnabled(bool value) const;
    QCoro::Task<void> setQuickProcedureEnabled(bool value) const;
    QCoro::Task<void> setReceptionCollectsOnly(bool value) const;
    QCoro::Task<void> setReceptionFullAccess(bool value) const;
    QCoro::Task<void> setRequirePaymentBeforeClose(bool value) const;
    QCoro::Task<void> setReferralsEnabled(bool value) const;
    QCoro::Task<void> setPlainPaperPrinting(bool value) const;
    QCoro::Task<void> saveVitalSignsSettings(models::VitalSignsSettings settings) const;

    // Runs after every configuration write, so that a cached copy of the configuration elsewhere in this
    // window is read again (the clinic-day service installs it).
    static void setConfigurationWrittenHook(std::function<void()> hook);

private:
    cloud::DocumentRef _configDoc() const;
    QCoro::Task<void> _setFlag(QString key, bool value) const;

    cloud::Database m_database;
};

} // namespace services
