/*
 * Stores the clinic's feature switches in one configuration document and mirrors them in the
 * ClinicFeatures values that this process reads. A plain switch goes through _setFlag, which
 * checks the user's role, writes a single key and runs the installed hook; the calling setter
 * changes the mirrored value only after that. A refusal or failed write throws out of the await,
 * so the mirror keeps its old value. The vital signs settings follow the same order in a method of
 * their own, since their value is a map and not a bool.
 */
#include "services/treatments/treatment_service.h"

#include "config/clinic_features.h"
#include "constants/config_keys.h"
#include "platform/cloud/document_ref.h"
#include "services/signed_in_staff.h"

#include <QDebug>

namespace services {
namespace treatment_switches_detail {

// Built on first use and handed out by reference, so installing a hook and calling it work on the
// same object whatever the order of static initialisation.
std::function<void()>& configurationWrittenHook()
{
    static std::function<void()> hook;
    return hook;
}

void configurationWritten()
{
    // Until a hook is installed the function is empty, and calling it would throw
    // std::bad_function_call after the document was already written.
    if (configurationWrittenHook())
        configurationWrittenHook()();
}

} // namespace treatment_switches_detail

using treatment_switches_detail::configurationWritten;
using treatment_switches_detail::configurationWrittenHook;

void TreatmentService::setConfigurationWrittenHook(std::function<void()> hook)
{
    // Replaces the hook set before; an empty function switches the notification off.
    configurationWrittenHook() = std::move(hook);
}

cloud::DocumentRef TreatmentService::_configDoc() const
{
    return m_database.doc(QStringLiteral("clinic_settings/config"));
}

// A missing document is applied as an empty map. When the read fails, the error is logged and the
// value already in ClinicFeatures is returned, so callers get an answer either way.
QCoro::Task<bool> TreatmentService::loadProceduresEnabled() const
{
    const cloud::DocumentRef doc = _configDoc();
    try {
        const cloud::DocumentSnapshot snapshot = co_await doc.get();
        ClinicFeatures::setFromConfig(snapshot.exists() ? snapshot.data() : cloud::ValueMap());
        ClinicFeatures::published();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[TreatmentService] reading procedure settings failed: ") +
                                  QString::fromUtf8(error.what());
    }
    co_return ClinicFeatures::proceduresEnabled;
}

// The key is taken by value because the coroutine still needs it after waiting for the signed-in
// user.
QCoro::Task<void> TreatmentService::_setFlag(QString key, bool value, bool ownerOnly) const
{
    const cloud::DocumentRef doc = _configDoc();
    // The switches are the clinic's settings: only administrators change them. Who counts as one is the
    // owner's alone to decide: a receptionist with full access must not keep or widen it.
    const SignedInStaff staff(m_database);
    const models::AppUser user = co_await staff.acting();
    if (ownerOnly)
        SignedInStaff::check(user.isOwner(), QStringLiteral("Only the clinic's owner changes reception access."));
    else
        SignedInStaff::check(user.isAdmin(), QStringLiteral("Only administrators change the clinic's settings."));
    // Holds just the one key; merging it leaves the other switches in the document as they are.
    cloud::ValueMap change;
    change.insert(key, cloud::Value(value));
    // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
    const cloud::SetOptions merge = cloud::SetOptions::merge();
    co_await doc.set(change, merge);
    // Runs once the write has succeeded, but before the calling setter updates ClinicFeatures.
    configurationWritten();
}

QCoro::Task<void> TreatmentService::setProceduresEnabled(bool value) const
{
    co_await _setFlag(ConfigKeys::proceduresEnabled, value);
    ClinicFeatures::proceduresEnabled = value;
    ClinicFeatures::published();
}

QCoro::Task<void> TreatmentService::setQuickProcedureEnabled(bool value) const
{
    co_await _setFlag(ConfigKeys::quickProcedureEnabled, value);
    ClinicFeatures::quickProcedureEnabled = value;
}

QCoro::Task<void> TreatmentService::setReceptionCollectsOnly(bool value) const
{
    co_await _setFlag(ConfigKeys::receptionCollectsOnly, value);
    ClinicFeatures::receptionCollectsOnly = value;
}

QCoro::Task<void> TreatmentService::setReceptionFullAccess(bool value) const
{
    // The last argument asks for the owner check in place of the administrator check.
    co_await _setFlag(ConfigKeys::receptionFullAccess, value, true);
    ClinicFeatures::receptionFullAccess = value;
}

QCoro::Task<void> TreatmentService::setRequirePaymentBeforeClose(bool value) const
{
    co_await _setFlag(ConfigKeys::requirePaymentBeforeClose, value);
    ClinicFeatures::requirePaymentBeforeClose = value;
}

QCoro::Task<void> TreatmentService::setReferralsEnabled(bool value) const
{
    co_await _setFlag(ConfigKeys::referralsEnabled, value);
    ClinicFeatures::referralsEnabled = value;
}

QCoro::Task<void> TreatmentService::setPlainPaperPrinting(bool value) const
{
    co_await _setFlag(ConfigKeys::plainPaperPrinting, value);
    ClinicFeatures::plainPaperPrinting = value;
}

QCoro::Task<void> TreatmentService::saveVitalSignsSettings(models::VitalSignsSettings settings) const
{
    const cloud::DocumentRef doc = _configDoc();
    const cloud::Database database = m_database;
    const SignedInStaff staff(database);
    const models::AppUser user = co_await staff.acting();
    SignedInStaff::check(user.isAdmin(), QStringLiteral("Only administrators change the clinic's settings."));
    cloud::ValueMap change;
    change.insert(ConfigKeys::vitalSigns, cloud::Value(settings.toMap()));
    // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
    const cloud::SetOptions merge = cloud::SetOptions::merge();
    co_await doc.set(change, merge);
    configurationWritten();
    // Reached only after a successful write, as with the switches.
    ClinicFeatures::vitalSigns() = settings;
}

} // namespace services
