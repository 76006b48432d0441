#pragma once

#include "models/app_user.h"
#include "models/booking.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace services {

// The one writer of `bookings`: calendar bookings and follow-ups (id "followup-" + patient + "-" + day, at
// most one per patient and day). Every write rebuilds the taken time slots of its days in the public day
// schedule, whose queue counters it never touches. Database failures reach the caller; a failed slot
// rebuild does not.
class BookingService {
public:
    using BookingStream = cloud::LiveStream<QList<models::Booking>>;

    struct FollowUp {
        QString date; // day key
        QString doctorId;
        QString patientId;
        QString patientName;
        QString patientPhone;
        QString title;
    };

    static constexpr int defaultSlotMinutes = 15;

    explicit BookingService(cloud::Database database);

    static QString followUpId(const QString& patientId, const QString& day);
    // What the appointment screens show a user: in the dental edition a doctor who is not an administrator
    // sees only the bookings of their own doctor id; everyone else sees all.
    static QList<models::Booking> visibleTo(const QList<models::Booking>& bookings, const models::AppUser& user);
    // The day's follow-ups left after the calendar's own bookings, in the order given.
    static QList<models::Booking> withoutFollowUps(const QList<models::Booking>& bookings);

    QCoro::Task<QList<models::Booking>> getBookingsForDate(QString day) const; // by time slot text
    QCoro::Task<QList<models::Booking>> getFollowUpsForDate(QString day) const;
    QCoro::Task<QList<models::Booking>> getBookingsForDateRange(QString from, QString to) const;
    // Scheduled follow-ups after `from` up to `to`, by day.
    BookingStream watchFollowUpsBetween(const QString& from, const QString& to) const;
    QCoro::Task<QList<models::Booking>> followUpsForPatient(QString patientId) const;
    // That the patient's bookings changed, in any window: for a screen that reads them again.
    cloud::LiveStream<cloud::ResultChanged> bookingChangesForPatient(const QString& patientId) const;
    // That the bookings of the days from .. to (day keys, both included) changed, in any window.
    cloud::LiveStream<cloud::ResultChanged> bookingChangesBetween(const QString& from, const QString& to) const;

    // Writes are refused ("permission-denied") to accounts that are not clinic staff; adding and cancelling
    // calendar bookings also needs a doctor.
    QCoro::Task<QString> addBooking(models::Booking booking) const;
    // Writes the follow-up only when no document of that patient and day exists, in any status; answers
    // whether it wrote. A step of a visit's save, which the save journal may finish at the next start before
    // anyone has signed in again: recordedBy names the account that recorded that save, whose role then
    // decides; without it the signed-in account's does.
    QCoro::Task<bool> bookFollowUp(FollowUp followUp, std::optional<QString> recordedBy = std::nullopt) const;
    // Writes a fresh follow-up unless that patient and day already holds a scheduled one.
    QCoro::Task<void> setFollowUp(FollowUp followUp) const;
    QCoro::Task<void> moveFollowUp(models::Booking booking, QString newDay) const;
    QCoro::Task<void> updateBookingDate(QString bookingId, QString newDay) const;
    QCoro::Task<void> cancelBooking(QString bookingId) const;
    QCoro::Task<void> updateBookingStatus(QString bookingId) const; // marks it "completed"
    QCoro::Task<void> deleteBooking(QString bookingId) const;

    // The day's slots: scheduled bookings with a time, each with its duration (15 minutes when missing; a
    // duration that is not a number is logged and counted as 15 rather than dropping the whole day).
    // Never fails.
    QCoro::Task<void> _rebuildPublicSchedule(QString day) const;

private:
    cloud::Database m_database;
};

} // namespace services
