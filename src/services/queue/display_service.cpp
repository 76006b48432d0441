/*
 * Reads, watches and changes the clinic_settings/display document. Reading once and watching share
 * one conversion, so a missing document gives the same settings either way. Both writers go
 * through one helper that checks the staff role before it merges fields. No copy is kept here, so
 * each get asks the document again.
 */
#include "services/queue/display_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/set_options.h"
#include "services/signed_in_staff.h"

namespace services {

namespace display_service_detail {

models::DisplaySettings displaySettingsOf(const cloud::DocumentSnapshot& snapshot)
{
    return models::DisplaySettings::fromMap(snapshot.exists() ? snapshot.data() : cloud::ValueMap());
}

// Parameters are taken by value because the callers pass temporaries and return the task
// unfinished; references could dangle once the coroutine suspends.
QCoro::Task<void> mergeDisplay(cloud::Database db, cloud::DocumentRef ref, cloud::ValueMap fields)
{
    const SignedInStaff staff(db);
    co_await staff.requireFrontDesk(QStringLiteral("Only administrators and the front desk change the waiting-room display."));
    co_await ref.set(fields, cloud::SetOptions::merge());
}

} // namespace display_service_detail

DisplayService::DisplayService(cloud::Database database)
    : m_database(std::move(database))
{
}

cloud::DocumentRef DisplayService::_doc() const
{
    return m_database.collection(QStringLiteral("clinic_settings")).doc(QStringLiteral("display"));
}

cloud::LiveStream<models::DisplaySettings> DisplayService::watch() const
{
    const cloud::DocumentRef ref = _doc();
    using Stream = cloud::LiveStream<models::DisplaySettings>;
    return Stream([ref](Stream::Sink sink) -> std::unique_ptr<QObject> {
        return ref.listen(
            [onValue = sink.onValue, onError = sink.onError](const cloud::DocumentSnapshot& s) {
                std::optional<models::DisplaySettings> settings;
                // Only the conversion is guarded: a document that cannot be converted goes to
                // onError, while an exception thrown by onValue is not mistaken for a conversion
                // error. The optional lets the result outlive the try block.
                try {
                    settings = display_service_detail::displaySettingsOf(s);
                } catch (const std::exception& e) {
                    onError(cloud::conversionError(e));
                    return;
                }
                onValue(*settings);
            },
            sink.onError);
    });
}

QCoro::Task<models::DisplaySettings> DisplayService::get() const
{
    const cloud::DocumentRef ref = _doc();
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    // Unlike in watch, a conversion that throws here reaches the awaiting caller as an exception.
    co_return display_service_detail::displaySettingsOf(snapshot);
}

QCoro::Task<void> DisplayService::save(models::DisplaySettings settings) const
{
    return display_service_detail::mergeDisplay(m_database, _doc(), settings.toMap());
}

QCoro::Task<void> DisplayService::setEnabled(bool enabled) const
{
    // Only this field is sent, so the merge keeps the other display settings.
    return display_service_detail::mergeDisplay(m_database, _doc(), {{QStringLiteral("enabled"), enabled}});
}

} // namespace services
