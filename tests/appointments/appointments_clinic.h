/*
 * Adds to the record's clinic the means to store bookings and settings directly, read a booking
 * back and fix the time. Writes are awaited, so a returned id can be read at once. The
 * configuration cache and the clock are shared by the process: open() and storeConfig() clear the
 * cache, while a time given to setNow() holds until the test takes it back.
 */
#pragma once
// The record's test clinic, with bookings written straight into the collection (any doctor, any status) so
// that a test sets up what another desk or doctor wrote without signing in as them.

#include "models/booking.h"
#include "patient_record/record_clinic.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/queue/clinic_config_cache.h"
#include "utils/clock.h"

namespace testing_support {

class AppointmentsClinic : public RecordClinic {
public:
    // A new clinic starts with no copy of another clinic's configuration (days off, follow-up presets).
    void open(AppVertical vertical = AppVertical::medical)
    {
        RecordClinic::open(vertical);
        services::ClinicConfigCache::clear();
    }

    QString putBooking(const QString& day, const QString& time, const QString& doctorId,
                       const QString& status = models::BookingStatus::scheduled, const QString& title = QStringLiteral("Visit"))
    {
        models::Booking b;
        b.title = title;
        b.date = day;
        b.timeSlot = time;
        b.doctorId = doctorId;
        b.createdBy = doctorId;
        b.status = status;
        // doc() without a name generates the id locally, so it is known before the write.
        const cloud::DocumentRef ref = db.collection(QStringLiteral("bookings")).doc();
        ::testing_support::waitFor(ref.set(b.toMap()));
        return ref.id();
    }

    // Sets no time slot, and leaves an empty name or phone unset instead of storing an empty text.
    QString putFollowUp(const QString& day, const QString& doctorId, const QString& name, const QString& phone,
                        const QString& status = models::BookingStatus::scheduled,
                        const std::optional<QString>& patientId = std::nullopt)
    {
        models::Booking b;
        b.title = QStringLiteral("Follow-up");
        b.date = day;
        b.doctorId = doctorId;
        b.createdBy = doctorId;
        b.status = status;
        b.isFollowUp = true;
        b.patientId = patientId;
        if (!name.isEmpty())
            b.patientName = name;
        if (!phone.isEmpty())
            b.patientPhone = phone;
        const cloud::DocumentRef ref = db.collection(QStringLiteral("bookings")).doc();
        ::testing_support::waitFor(ref.set(b.toMap()));
        return ref.id();
    }

    models::Booking booking(const QString& id)
    {
        const cloud::DocumentSnapshot snap = ::testing_support::waitFor(db.collection(QStringLiteral("bookings")).doc(id).get());
        return models::Booking::fromFirestore(id, snap.data());
    }

    // Merging keeps settings that are not named in fields. The cache is cleared after the write,
    // or readers could go on seeing the old copy.
    void storeConfig(const cloud::ValueMap& fields)
    {
        ::testing_support::waitFor(db.doc(QStringLiteral("clinic_settings/config")).set(fields, cloud::SetOptions::merge()));
        services::ClinicConfigCache::clear();
    }

    static void setNow(const QDateTime& now)
    {
        // The lambda holds its own copy, so the time stands still and outlives the caller's
        // argument.
        utils::Clock::setForTesting([now] { return now; });
    }
};

} // namespace testing_support
