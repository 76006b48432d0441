#pragma once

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

    QCoro::Task<QList<models::Booking>> getBookingsForDate(QString day) const; // by time slot text
    QCoro::Task<QList<models::Booking>> getFollowUpsForDate(QString day) const;
    QCoro::Task<QList<models::Booking>> getBookingsForDateRange(QString from, QString to) const;
    // Scheduled follow-ups after `from` up to `to`, by day.
    BookingStream watchFollowUpsBetween(const QString& from, const QString& to) const;
    QCoro::Task<QList<models::Booking>> followUpsForPatient(QString patientId) const;

    QCoro::Task<QString> addBooking(models::Booking booking) const;
    // Writes the follow-up only when no document of that patient and day exists, in any status; answers
    // whether it wrote.
    QCoro::Task<bool> bookFollowUp(FollowUp followUp) const;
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
