// The desk's actions on queue entries: start, complete, no-show, return, reorder, time, doctor, moving and
// dismissing patients not seen, removal, and answering reservation requests.

#include "screens/queue/reception_desk_controller.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/state_error.h"
#include "services/treatments/treatment_service.h"

#include <QDebug>

namespace screens {

namespace desk_queue_actions_detail {

// Gives the text of the exception being handled, so it has a meaning only inside a catch block;
// elsewhere std::current_exception() is null.
QString failureNow()
{
    return services::failureText(std::current_exception());
}

} // namespace desk_queue_actions_detail

namespace dqa = desk_queue_actions_detail;

// Reads the same exception twice: its plain text follows logText in the log, and a message worded
// from the current strings goes to the person in red. It touches members and emits a signal, so a
// coroutine must make sure the controller is still alive before calling it.
void ReceptionDeskController::fail(const QString& logText)
{
    qDebug().noquote() << logText + dqa::failureNow();
    tell(services::failureMessage(std::current_exception(), *m_strings), true);
}

// The first activation of a row only selects it; activating the row that is already selected takes
// the entry one step on: registration is admitted, waiting is started, in progress is completed.
// Entries in other states do nothing, and neither does a day that is not open.
QCoro::Task<void> ReceptionDeskController::activateRow(QString entryId)
{
    const std::optional<models::QueueEntry> selected = selectedEntry();
    if (!selected || selected->id != entryId) {
        select(entryId);
        co_return;
    }
    if (!isOpenDay())
        co_return;
    const models::QueueEntry entry = *selected;
    if (entry.isRegistration())
        co_await admit(entry);
    else if (entry.isWaiting()) {
        // With more than one doctor a patient without a doctor cannot be started from here, since
        // nobody would be named for the visit. With a doctor count of 2 an unassigned entry stays
        // waiting; with 1 it starts.
        if (!(m_doctorCount > 1 && entry.isUnassigned()))
            co_await startVisit(entry);
    } else if (entry.isInProgress())
        co_await completeVisit(entry);
}

// Runs one list change at a time. While m_busy is set a further call returns without running its
// operation and without a message. The operation is taken by value because a lambda coroutine
// reads its captures from the closure, which must stay alive until the operation has finished.
QCoro::Task<void> ReceptionDeskController::runListOperation(std::function<QCoro::Task<void>()> operation,
                                                            QString logText, bool quiet)
{
    if (m_busy)
        co_return;
    QPointer<ReceptionDeskController> self(this);
    m_busy = true;
    emit changed();
    try {
        co_await operation();
    } catch (...) {
        if (self) {
            if (quiet)
                qDebug().noquote() << logText + dqa::failureNow();
            else
                self->fail(logText);
        }
    }
    // The controller may have gone during the operation. Past this check the flag is cleared after
    // success and failure alike; leaving it set would block all later list operations.
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

QCoro::Task<void> ReceptionDeskController::admit(models::QueueEntry entry)
{
    // The closure gets its own copies of the service and the entry, so it does not reach through
    // the controller while it runs.
    const services::QueueService queue = m_queue;
    // Named before the await: GCC 12 destroys a temporary std::function argument of a co_await twice.
    const std::function<QCoro::Task<void>()> operation = [queue, entry]() { return queue.moveToQueue(entry); };
    co_await runListOperation(operation, QStringLiteral("[queue] admit failed: "), false);
}

// A failure is only logged, with no message to the person. Nothing of the controller is used after
// the await, so no guarded pointer is needed here; the new status shows through the queue feed.
QCoro::Task<void> ReceptionDeskController::startVisit(models::QueueEntry entry)
{
    try {
        co_await m_queue.updateStatus(entry.id, models::QueueStatus::inProgress);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue] start failed: ") + dqa::failureNow();
    }
}

QCoro::Task<void> ReceptionDeskController::markNoShow(models::QueueEntry entry)
{
    try {
        co_await m_queue.updateStatus(entry.id, models::QueueStatus::noShow);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue] no show failed: ") + dqa::failureNow();
    }
}

QCoro::Task<void> ReceptionDeskController::completeVisit(models::QueueEntry entry)
{
    // The end-of-session flow can stay open for long. What the later steps need is copied before
    // it, so after the one check of the guarded pointer the status and the fee are written from
    // local copies, even if the desk is closed meanwhile.
    QPointer<ReceptionDeskController> self(this);
    const models::AppUser user = m_user;
    const cloud::Database db = m_database;
    const services::QueueService queue = m_queue;
    const std::optional<EndOfSessionInput> input = EndOfSessionInput::forQueueEntry(entry, user);
    // The flow runs only if the entry yields an input and a flow has been set; otherwise the visit
    // goes straight on to completion. An answer of false leaves the entry as it was.
    if (input && m_endOfSession) {
        const bool go = co_await m_endOfSession(*input);
        if (!go || !self)
            co_return;
    }
    try {
        co_await queue.updateStatus(entry.id, models::QueueStatus::completed);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue] complete failed: ") + dqa::failureNow();
        // The fee is recorded only after the status write has succeeded, so a visit that could not
        // be completed gets no fee from here.
        co_return;
    }
    co_await services::VisitFeeService(db).recordForQueueEntry(entry, user.displayName, user.id);
}

QCoro::Task<void> ReceptionDeskController::returnToQueue(models::QueueEntry entry)
{
    if (m_busy)
        co_return;
    QPointer<ReceptionDeskController> self(this);
    bool ok = false;
    const services::QueueService queue = m_queue;
    // ok is captured by reference. It lives in this coroutine's frame, which stays suspended until
    // the operation has ended, so the reference holds. It stays false when the service throws or
    // when runListOperation turns the call away, and then the tab does not change.
    const std::function<QCoro::Task<void>()> operation = [queue, entry, &ok]() -> QCoro::Task<void> {
        co_await queue.returnToQueue(entry);
        ok = true;
    };
    co_await runListOperation(operation, QStringLiteral("[queue] return to queue failed: "), false);
    if (self && ok)
        setTab(int(DeskTab::queue));
}

QCoro::Task<void> ReceptionDeskController::reorder(models::QueueEntry entry, bool up)
{
    const services::QueueService queue = m_queue;
    const std::function<QCoro::Task<void>()> operation = [queue, entry, up]() -> QCoro::Task<void> {
        co_await queue.reorder(entry, up);
    };
    // Quiet: a failed reorder goes to the log only, and the list keeps the order the feed last
    // brought.
    co_await runListOperation(operation, QStringLiteral("[queue] reorder failed: "), true);
}

QCoro::Task<bool> ReceptionDeskController::changeTime(models::QueueEntry entry, QTime time)
{
    const QString text = time.toString(QStringLiteral("HH:mm"));
    // The same time again writes nothing and offers no message. Times are compared as text in the
    // stored form, so five past nine must read "09:05" on both sides.
    if (text == entry.appointmentTime.value_or(QString()))
        co_return false;
    QPointer<ReceptionDeskController> self(this);
    try {
        co_await m_queue.setAppointmentTime(entry.id, text);
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("[queue] appointment time change failed: "));
        co_return false;
    }
    // True only after a successful write and when the entry has a phone number that is not blank,
    // as there is otherwise nowhere to send the message.
    co_return !entry.phone.trimmed().isEmpty();
}

QCoro::Task<QList<models::AppUser>> ReceptionDeskController::doctors() const
{
    try {
        const services::AuthService auth;
        co_return co_await auth.getDoctorUsers(true);
    } catch (...) {
        // A failed read gives an empty list, which the caller cannot tell apart from there being
        // no doctors.
        co_return {};
    }
}

QCoro::Task<void> ReceptionDeskController::changeDoctor(models::QueueEntry entry,
                                                        std::optional<models::AppUser> doctor)
{
    QPointer<ReceptionDeskController> self(this);
    // Named, not built in the call: GCC 12 destroys a conditional operator's temporary inside a co_await expression twice.
    std::optional<QString> doctorId;
    std::optional<QString> doctorName;
    // Id and name are set together or both stay none, so choosing no doctor passes on neither.
    if (doctor) {
        doctorId = doctor->id;
        doctorName = doctor->displayName;
    }
    try {
        co_await m_queue.setDoctor(entry.id, doctorId, doctorName);
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("[queue] reassign failed: "));
    }
}

QCoro::Task<void> ReceptionDeskController::move(QList<models::QueueEntry> entries)
{
    if (m_busy || entries.isEmpty())
        co_return;
    QPointer<ReceptionDeskController> self(this);
    const services::QueueService queue = m_queue;
    // The target day is fixed before the await; the person may pick another day while the move
    // runs.
    const QString day = selectedDayKey();
    m_busy = true;
    emit changed();
    try {
        const services::QueueMoveResult result = co_await queue.moveToDate(entries, day);
        if (self) {
            QString text = m_strings->patientsMoved() + QStringLiteral(" (") + QString::number(result.moved)
                           + QStringLiteral(")");
            // Entries that were already in that day's queue are counted separately. With 3 moved
            // and 1 skipped the text ends its first part with (3) and adds a second part with (1);
            // with none skipped the second part is left out.
            if (result.skipped > 0)
                text += QStringLiteral(" · ") + m_strings->alreadyInQueue() + QStringLiteral(" (")
                        + QString::number(result.skipped) + QStringLiteral(")");
            tell(text);
            // The carry-over offer is loaded again, since the moved entries may no longer belong
            // in it.
            loadCarryOver();
        }
    } catch (const services::StateError&) {
        if (self)
            tell(m_strings->clinicClosedDayOff(), true);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue_screen] error: "));
    }
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

QCoro::Task<void> ReceptionDeskController::dismiss(QList<models::QueueEntry> entries)
{
    if (m_busy || entries.isEmpty())
        co_return;
    QPointer<ReceptionDeskController> self(this);
    const services::QueueService queue = m_queue;
    const int count = int(entries.size());
    // The message and the reload sit inside the operation, so they happen only when the service
    // did not throw. The guarded pointer is captured because the controller may be gone by the
    // time the await returns.
    const std::function<QCoro::Task<void>()> operation = [queue, entries, self, count]() -> QCoro::Task<void> {
        co_await queue.dismiss(entries);
        if (self) {
            self->tell(self->m_strings->patientsDismissed() + QStringLiteral(" (") + QString::number(count)
                       + QStringLiteral(")"));
            self->loadCarryOver();
        }
    };
    co_await runListOperation(operation, QStringLiteral("[queue_screen] error: "), false);
}

QCoro::Task<std::optional<DeskRemovalPlan>> ReceptionDeskController::removalPlan(models::QueueEntry entry)
{
    DeskRemovalPlan plan;
    const QString patientId = entry.patientId.value_or(QString());
    if (patientId.isEmpty())
        co_return plan;
    // Payments and the day are both taken before the await, so the plan speaks of one day even if
    // the selection changes while the procedures are read.
    plan.payments = paymentsOf(patientId);
    QPointer<ReceptionDeskController> self(this);
    const QDate day = m_selectedDate;
    try {
        const QList<models::Treatment> all = co_await services::TreatmentService(m_database).getTreatments(patientId);
        for (const models::Treatment& t : all) {
            // The day is compared in local time. A procedure completed at 22:30 UTC on the 3rd
            // counts for the 4th on a computer three hours ahead. One without a completion time is
            // not part of the plan.
            if (t.completedAt && t.completedAt->toLocalTime().date() == day)
                plan.charged.append(t);
        }
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("[queue] remove: reading treatments failed: "));
        co_return std::nullopt;
    }
    plan.needsAdmin = !plan.payments.isEmpty() && !m_user.isAdmin();
    co_return plan;
}

QCoro::Task<void> ReceptionDeskController::remove(models::QueueEntry entry)
{
    QPointer<ReceptionDeskController> self(this);
    try {
        // One transaction in the service deletes the entry with the day's money and procedures, gives back
        // what the day's payments paid on older procedures, and checks the administrator rule again.
        co_await m_queue.removeFromQueue(entry.id, m_currency);
    } catch (...) {
        if (!self)
            co_return;
        // Removal moves money back in one transaction: out of reach of the server nothing of it happened.
        if (services::isOutOfReach(std::current_exception())) {
            qDebug().noquote() << QStringLiteral("[queue] remove failed: ") + dqa::failureNow();
            self->tell(self->m_strings->nothingChangedOffline(), true);
        } else {
            self->fail(QStringLiteral("[queue] remove failed: "));
        }
        co_return;
    }
    // Another entry may have been selected during the await, so the selection is cleared only if
    // it is still the removed one. After a failure this point is not reached and the selection
    // stays.
    if (self && m_selectedId == entry.id)
        select(std::nullopt);
}

QCoro::Task<void> ReceptionDeskController::confirmReservation(models::ReservationRequest request)
{
    QPointer<ReceptionDeskController> self(this);
    try {
        co_await m_reservations.confirm(m_user.id, request);
        if (self)
            tell(m_strings->reservationConfirmed());
    } catch (const services::StateError& e) {
        // The service's code decides the text: "already_in_queue" has its own message, and any
        // other StateError is told as a closed day. This handler must stand before the general
        // one, as handlers are tried in order.
        if (self)
            tell(e.message() == QStringLiteral("already_in_queue") ? m_strings->alreadyInQueue()
                                                                   : m_strings->clinicClosedDayOff(),
                 true);
    } catch (...) {
        if (self)
            fail(QStringLiteral("[queue_screen] error: "));
    }
}

QCoro::Task<void> ReceptionDeskController::rejectReservation(models::ReservationRequest request)
{
    QPointer<ReceptionDeskController> self(this);
    try {
        co_await m_reservations.reject(request.id, m_user.id);
        if (self)
            tell(m_strings->reservationRejected());
    } catch (...) {
        // A failed rejection used to pass silently and leave the receptionist believing it was done.
        if (self)
            fail(QStringLiteral("[queue_screen] error: "));
    }
}

} // namespace screens
