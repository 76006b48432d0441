/*
 * Stores, reads and watches the bookings of a cloud database and keeps a public list of taken
 * slots for each day. Calendar bookings and follow-ups share one collection, told apart by
 * isFollowUp; a follow-up is created under an id made from its patient and day, so that booking
 * the same one twice meets the same document. The writing methods check the account first, then
 * change the booking, and then have _rebuildPublicSchedule count the affected day again from what
 * is stored. That last step logs its errors instead of passing them on, so it does not undo or
 * fail a finished write.
 */
#include "services/appointments/booking_service.h"

#include "branding/app_vertical.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/write_batch.h"
#include "services/document_ids.h"
#include "services/signed_in_staff.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace services {

namespace booking_detail {

const QString kBookings = QStringLiteral("bookings");
// Also the name of the day field in the public schedule documents.
const QString kBookingDate = QStringLiteral("date");
const QString kBookingStatus = QStringLiteral("status");

// Bookings are the clinic's own: the lab's accounts and accounts without a role change none of them.
QCoro::Task<void> requireBookingWriter(cloud::Database db)
{
    // The check answers nothing, so a refusal can reach the caller only as an exception. Callers
    // must await it before their first write.
    const SignedInStaff staff(std::move(db));
    co_await staff.requireClinicStaff(QStringLiteral("The signed-in account may not change bookings."));
}

// The same rule for the account that recorded a visit save, signed in now or not.
QCoro::Task<void> requireBookingWriterAccount(cloud::Database db, QString uid)
{
    const SignedInStaff staff(std::move(db));
    co_await staff.requireClinicStaffAccount(std::move(uid), QStringLiteral("The account may not change bookings."));
}

// Calendar bookings are the doctors' (administrators count as doctors).
QCoro::Task<void> requireCalendarWriter(cloud::Database db)
{
    const SignedInStaff staff(std::move(db));
    co_await staff.requireDoctor(QStringLiteral("The signed-in account may not add or cancel calendar bookings."));
}

// Keeps the order of the query; callers that need another order sort afterwards.
QList<models::Booking> bookingsOf(const cloud::QuerySnapshot& snapshot)
{
    QList<models::Booking> bookings;
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        bookings.append(models::Booking::fromFirestore(doc.id(), doc.data()));
    return bookings;
}

// Completed and cancelled follow-ups drop out here, as do calendar bookings.
QList<models::Booking> scheduledFollowUps(const QList<models::Booking>& bookings)
{
    QList<models::Booking> kept;
    for (const models::Booking& b : bookings) {
        if (b.isFollowUp && b.status == models::BookingStatus::scheduled)
            kept.append(b);
    }
    return kept;
}

// Compares the day keys as text, so the order is that of the calendar only for keys like
// 2024-05-09, with the year first and zeros filled in. Bookings of the same day keep the order
// they came in.
QList<models::Booking> byDay(QList<models::Booking> bookings)
{
    std::stable_sort(bookings.begin(), bookings.end(),
                     [](const models::Booking& a, const models::Booking& b) { return a.date < b.date; });
    return bookings;
}

// Also a text comparison: "09:30" comes before "10:00", but "9:30" would come after it. Follow-ups
// have an empty slot and so come first.
QList<models::Booking> byTimeSlot(QList<models::Booking> bookings)
{
    std::stable_sort(bookings.begin(), bookings.end(),
                     [](const models::Booking& a, const models::Booking& b) { return a.timeSlot < b.timeSlot; });
    return bookings;
}

// The empty time slot keeps a follow-up out of the public list of taken slots. The doctor is also
// entered as the creator, whichever account makes the booking.
models::Booking freshFollowUp(const BookingService::FollowUp& f)
{
    models::Booking b;
    b.title = f.title;
    b.doctorId = f.doctorId;
    b.date = f.date;
    b.timeSlot = QString();
    b.status = models::BookingStatus::scheduled;
    b.createdBy = f.doctorId;
    b.isFollowUp = true;
    b.patientId = f.patientId;
    b.patientName = f.patientName;
    b.patientPhone = f.patientPhone;
    return b;
}

// Throws before a reference is made when the id cannot name one document. Inside the coroutines
// here that exception reaches the caller when the task is awaited.
cloud::DocumentRef bookingDoc(const cloud::Database& db, const QString& id)
{
    if (!isSingleSegmentId(id))
        throw std::invalid_argument("booking id is not a single document id: " + id.toStdString());
    return db.collection(kBookings).doc(id);
}

// A day that is missing or not text becomes an empty string, which the callers take as "no old day
// to rebuild".
QString storedDayOf(const cloud::DocumentSnapshot& snapshot)
{
    const std::optional<cloud::Value> date = snapshot.get(kBookingDate);
    return date && date->isString() ? date->toString() : QString();
}

// Sets one key of a booking after reading its day; the update fails with "not-found" when it is gone.
QCoro::Task<QString> updateBookingKey(cloud::Database db, QString bookingId, QString key, cloud::Value value)
{
    const cloud::DocumentRef ref = bookingDoc(db, bookingId);
    // The day must be read before the update: when the key is the date itself, the old day is gone
    // afterwards and its public schedule could not be rebuilt.
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    const QString day = storedDayOf(snapshot);
    const cloud::ValueMap fields{{key, value}};
    co_await ref.update(fields);
    co_return day;
}

// The bookings of the days from .. to (day keys, both included).
cloud::Query bookingsBetween(const cloud::Database& db, const QString& from, const QString& to)
{
    return db.collection(kBookings).where(kBookingDate, cloud::Op::Ge, from).where(kBookingDate, cloud::Op::Le, to);
}

} // namespace booking_detail

namespace bd = booking_detail;

BookingService::BookingService(cloud::Database database)
    : m_database(std::move(database))
{
}

// The same patient and day give the same id, for example followup-p1-2024-05-02 for patient p1.
// bookFollowUp, setFollowUp and moveFollowUp rely on this to find an existing follow-up without a
// query.
QString BookingService::followUpId(const QString& patientId, const QString& day)
{
    return QStringLiteral("followup-") + patientId + QLatin1Char('-') + day;
}

// Narrows the list only for doctors of the dental vertical who are not administrators; everyone
// else gets it unchanged.
QList<models::Booking> BookingService::visibleTo(const QList<models::Booking>& bookings, const models::AppUser& user)
{
    if (!Vertical::isDental() || !user.isDoctor() || user.isAdmin())
        return bookings;
    QList<models::Booking> mine;
    for (const models::Booking& b : bookings) {
        if (b.doctorId == user.id)
            mine.append(b);
    }
    return mine;
}

// Looks at the kind of booking only, so cancelled and completed calendar bookings stay in.
QList<models::Booking> BookingService::withoutFollowUps(const QList<models::Booking>& bookings)
{
    QList<models::Booking> calendar;
    for (const models::Booking& b : bookings) {
        if (!b.isFollowUp)
            calendar.append(b);
    }
    return calendar;
}

// Returns bookings of every status, follow-ups included; callers filter what they need.
QCoro::Task<QList<models::Booking>> BookingService::getBookingsForDate(QString day) const
{
    const cloud::Query query = m_database.collection(bd::kBookings).where(bd::kBookingDate, cloud::Op::Eq, day);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return bd::byTimeSlot(bd::bookingsOf(snapshot));
}

QCoro::Task<QList<models::Booking>> BookingService::getFollowUpsForDate(QString day) const
{
    // The copy lives in the coroutine's own frame, so the work can go on after a suspension even
    // if the object it was called on is gone. The writing methods below do the same.
    const BookingService self(m_database);
    const QList<models::Booking> all = co_await self.getBookingsForDate(day);
    co_return bd::scheduledFollowUps(all);
}

// Both end days are included, and the list is not sorted here.
QCoro::Task<QList<models::Booking>> BookingService::getBookingsForDateRange(QString from, QString to) const
{
    const cloud::Query query = bd::bookingsBetween(m_database, from, to);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return bd::bookingsOf(snapshot);
}

// The first day is left out and the last one included: from 2024-05-01 to 2024-05-08 covers the
// 2nd to the 8th. Filter and sort run again for each snapshot, so a follow-up that is completed or
// cancelled disappears from the next list.
BookingService::BookingStream BookingService::watchFollowUpsBetween(const QString& from, const QString& to) const
{
    const cloud::Query query = m_database.collection(bd::kBookings)
                                   .where(bd::kBookingDate, cloud::Op::Gt, from)
                                   .where(bd::kBookingDate, cloud::Op::Le, to);
    const std::function<QList<models::Booking>(const cloud::QuerySnapshot&)> toList
        = [](const cloud::QuerySnapshot& s) { return bd::byDay(bd::scheduledFollowUps(bd::bookingsOf(s))); };
    return cloud::snapshotStream(query).map(toList);
}

QCoro::Task<QList<models::Booking>> BookingService::followUpsForPatient(QString patientId) const
{
    // An empty id would otherwise match bookings stored with an empty patient id.
    if (patientId.isEmpty())
        co_return {};
    const cloud::Query query
        = m_database.collection(bd::kBookings).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return bd::byDay(bd::scheduledFollowUps(bd::bookingsOf(snapshot)));
}

// Signals changes without delivering bookings. The query does not look at status or kind, so a
// signal can come from a booking that followUpsForPatient leaves out.
cloud::LiveStream<cloud::ResultChanged> BookingService::bookingChangesForPatient(const QString& patientId) const
{
    return cloud::changeStream(
        m_database.collection(bd::kBookings).where(QStringLiteral("patientId"), cloud::Op::Eq, patientId));
}

// Includes both end days, unlike watchFollowUpsBetween.
cloud::LiveStream<cloud::ResultChanged> BookingService::bookingChangesBetween(const QString& from,
                                                                                const QString& to) const
{
    return cloud::changeStream(bd::bookingsBetween(m_database, from, to));
}

QCoro::Task<QString> BookingService::addBooking(models::Booking booking) const
{
    const cloud::Database db = m_database;
    co_await bd::requireCalendarWriter(db);
    const BookingService self(db);
    // The booking is stored under the id of this new reference, whatever id the argument carries,
    // and that id is returned.
    const cloud::DocumentRef ref = db.collection(bd::kBookings).doc();
    const cloud::ValueMap data = booking.toMap();
    co_await ref.set(data);
    // Has to follow the write, because the rebuild reads the stored bookings of the day.
    co_await self._rebuildPublicSchedule(booking.date);
    co_return ref.id();
}

QCoro::Task<bool> BookingService::bookFollowUp(FollowUp followUp, std::optional<QString> recordedBy) const
{
    const cloud::Database db = m_database;
    // With recordedBy the rule is applied to the account that recorded the save, which need not be
    // the one signed in now.
    if (recordedBy)
        co_await bd::requireBookingWriterAccount(db, *recordedBy);
    else
        co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const cloud::DocumentRef ref = bd::bookingDoc(db, followUpId(followUp.patientId, followUp.date));
    const cloud::DocumentSnapshot existing = co_await ref.get();
    // Any existing document blocks the booking, whatever its status. A follow-up that was
    // cancelled or completed for this day is therefore not brought back; setFollowUp does that.
    if (existing.exists())
        co_return false;
    const cloud::ValueMap data = bd::freshFollowUp(followUp).toMap();
    co_await ref.set(data);
    co_await self._rebuildPublicSchedule(followUp.date);
    co_return true;
}

QCoro::Task<void> BookingService::setFollowUp(FollowUp followUp) const
{
    const cloud::Database db = m_database;
    co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const cloud::DocumentRef ref = bd::bookingDoc(db, followUpId(followUp.patientId, followUp.date));
    const cloud::DocumentSnapshot existing = co_await ref.get();
    const std::optional<cloud::Value> status = existing.exists() ? existing.get(bd::kBookingStatus) : std::nullopt;
    // Only a follow-up that is still scheduled is left alone. One that is completed, cancelled or
    // without a readable status is written afresh as scheduled.
    if (status && status->isString() && status->toString() == models::BookingStatus::scheduled)
        co_return;
    const cloud::ValueMap data = bd::freshFollowUp(followUp).toMap();
    co_await ref.set(data);
    co_await self._rebuildPublicSchedule(followUp.date);
}

QCoro::Task<void> BookingService::moveFollowUp(models::Booking booking, QString newDay) const
{
    const QString patientId = booking.patientId.value_or(QString());
    // Without a patient there is no id to build, and on the same day there is nothing to move.
    // Both cases end quietly, before the account is checked.
    if (patientId.isEmpty() || newDay == booking.date)
        co_return;
    const cloud::Database db = m_database;
    co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const QString targetId = followUpId(patientId, newDay);
    const cloud::DocumentRef target = bd::bookingDoc(db, targetId);
    const cloud::DocumentSnapshot existing = co_await target.get();
    const std::optional<cloud::Value> status = existing.exists() ? existing.get(bd::kBookingStatus) : std::nullopt;
    // The new follow-up and the removal of the old one are committed together, so a failure
    // between them cannot leave the patient with both or with neither.
    cloud::WriteBatch batch = db.batch();
    // A follow-up already scheduled on the new day is kept as it is, and the old one is only
    // removed.
    if (!(status && status->isString() && status->toString() == models::BookingStatus::scheduled)) {
        // Built from the listed fields rather than copied, so nothing else of the old booking
        // carries over.
        models::Booking moved;
        moved.title = booking.title;
        moved.doctorId = booking.doctorId;
        moved.createdBy = booking.createdBy;
        moved.date = newDay;
        moved.timeSlot = QString();
        moved.status = models::BookingStatus::scheduled;
        moved.isFollowUp = true;
        moved.patientId = patientId;
        moved.patientName = booking.patientName;
        moved.patientPhone = booking.patientPhone;
        batch.set(target, moved.toMap());
    }
    // A booking may already be stored under the target id, since updateBookingDate changes the day
    // but not the id. Removing it then would delete the target itself.
    if (booking.id != targetId)
        batch.remove(bd::bookingDoc(db, booking.id));
    co_await batch.commit();
    // QCoro tasks start when they are called, so the two rebuilds overlap. They write different
    // documents, because the days were found to differ above.
    QCoro::Task<void> oldDay = self._rebuildPublicSchedule(booking.date);
    QCoro::Task<void> newDayRebuild = self._rebuildPublicSchedule(newDay);
    co_await std::move(oldDay);
    co_await std::move(newDayRebuild);
}

// Changes the date field and keeps the document id, so the day inside a follow-up's id may differ
// from its stored date. Read the day from the field.
QCoro::Task<void> BookingService::updateBookingDate(QString bookingId, QString newDay) const
{
    const cloud::Database db = m_database;
    co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const QString oldDay = co_await bd::updateBookingKey(db, bookingId, bd::kBookingDate, newDay);
    QCoro::Task<void> rebuildNew = self._rebuildPublicSchedule(newDay);
    // The old day needs its own rebuild only if it is known and differs; otherwise the one already
    // started covers everything.
    if (!oldDay.isEmpty() && oldDay != newDay)
        co_await self._rebuildPublicSchedule(oldDay);
    co_await std::move(rebuildNew);
}

// The document stays with the status cancelled. The rebuild counts only scheduled bookings, so the
// slot becomes free.
QCoro::Task<void> BookingService::cancelBooking(QString bookingId) const
{
    const cloud::Database db = m_database;
    co_await bd::requireCalendarWriter(db);
    const BookingService self(db);
    const QString day = co_await bd::updateBookingKey(db, bookingId, bd::kBookingStatus, models::BookingStatus::cancelled);
    if (!day.isEmpty())
        co_await self._rebuildPublicSchedule(day);
}

// Sets one status only, completed, and is open to clinic staff, while cancelling is left to
// doctors.
QCoro::Task<void> BookingService::updateBookingStatus(QString bookingId) const
{
    const cloud::Database db = m_database;
    co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const QString day = co_await bd::updateBookingKey(db, bookingId, bd::kBookingStatus, models::BookingStatus::completed);
    if (!day.isEmpty())
        co_await self._rebuildPublicSchedule(day);
}

QCoro::Task<void> BookingService::deleteBooking(QString bookingId) const
{
    const cloud::Database db = m_database;
    co_await bd::requireBookingWriter(db);
    const BookingService self(db);
    const cloud::DocumentRef ref = bd::bookingDoc(db, bookingId);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    // A booking that is already gone counts as deleted. The methods that use updateBookingKey fail
    // in that case.
    if (!snapshot.exists())
        co_return;
    co_await ref.remove();
    // Comes from the snapshot taken before the removal, the last place where the day can still be
    // read.
    const QString day = bd::storedDayOf(snapshot);
    if (!day.isEmpty())
        co_await self._rebuildPublicSchedule(day);
}

QCoro::Task<void> BookingService::_rebuildPublicSchedule(QString day) const
{
    // The day becomes a document id below, so one that cannot serve as an id is skipped.
    if (day.isEmpty() || !isSingleSegmentId(day))
        co_return;
    const cloud::Database db = m_database;
    try {
        const cloud::Query query = db.collection(bd::kBookings).where(bd::kBookingDate, cloud::Op::Eq, day);
        const cloud::QuerySnapshot snapshot = co_await query.get();
        cloud::ValueList takenSlots;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
            const cloud::ValueMap data = doc.data();
            const cloud::Value status = data.value(bd::kBookingStatus);
            // A booking without a status counts as scheduled. A status that is not text, or is any
            // other text, takes no slot.
            if (!status.isNull() && !(status.isString() && status.toString() == models::BookingStatus::scheduled))
                continue;
            const cloud::Value slot = data.value(QStringLiteral("timeSlot"));
            // Follow-ups end here, since they have no time of day.
            if (slot.isNull() || (slot.isString() && slot.toString().isEmpty()))
                continue;
            const cloud::Value duration = data.value(QStringLiteral("durationMinutes"));
            qint64 minutes = defaultSlotMinutes;
            // A duration beyond a whole day is no slot length (and past 2^63 minutes it would wrap).
            if (duration.isNumber() && std::isfinite(duration.toDouble()) && duration.toDouble() >= 0
                && duration.toDouble() <= 24 * 60) {
                // Fractions are cut off, so 45.9 counts as 45. Both 0 and 1440 are accepted as
                // they are; -5, 1441 or an infinite value keeps the default.
                minutes = qint64(std::trunc(duration.toDouble()));
            } else if (!duration.isNull()) {
                // Numbers out of range are logged here as well as values that are not numbers.
                // Only a missing duration takes the default silently.
                qDebug().noquote() << QStringLiteral("[bookings] booking ") + doc.id()
                                          + QStringLiteral(" has a duration that is not a number: counted as 15 minutes");
            }
            takenSlots.append(cloud::ValueMap{{QStringLiteral("time"), slot}, {QStringLiteral("duration"), minutes}});
        }
        // Written even when no slot is taken, so cancelling the last booking of a day empties its
        // list. An entry holds only time and duration, and no patient details.
        const cloud::DocumentRef ref = db.collection(QStringLiteral("public_schedule")).doc(day);
        const cloud::ValueMap fields{{bd::kBookingDate, day},
                                     {QStringLiteral("slots"), takenSlots},
                                     {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}};
        // Merging leaves other fields of the day's document in place, while the list of slots is
        // replaced as a whole.
        co_await ref.set(fields, cloud::SetOptions::merge());
    } catch (const std::exception& e) {
        // The booking itself is already stored by now. Passing the error on would make a finished
        // write look failed to the caller; the public list stays as it was until a later rebuild
        // of that day.
        qDebug().noquote() << QStringLiteral("[bookings] slot rebuild of ") + day + QStringLiteral(" failed: ")
                                  + QString::fromUtf8(e.what());
    }
}

} // namespace services
