// What an open visit carries besides its papers: vital signs, the summary paper, lab orders, the follow-up
// day, the patient's record lists and the queue row the visit came from.

#include "controllers/visit_editor_controller.h"

#include "services/appointments/booking_service.h"
#include "services/failure_text.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "utils/clock.h"

#include <QDebug>

namespace controllers {

// Finds the paper by its content kind rather than its id, the same test vitalsBlock uses to
// recognise the open block.
models::PaperType VisitEditorController::_vitalsPaper()
{
    for (const models::PaperType& paper : models::builtInPapers()) {
        if (paper.content == models::PaperContent::vitals)
            return paper;
    }
    // Every edition has the vitals panel; this only keeps the type total.
    return models::PaperType { QStringLiteral("vitals"), models::VisitItemType::other, {}, models::PaperContent::vitals,
        false, std::nullopt };
}

VisitBlock* VisitEditorController::openVitals()
{
    return addPaper(_vitalsPaper());
}

// The block stays owned by m_blocks; the pointer must not be kept once the block is removed. Null
// when no vitals paper is open.
VisitBlock* VisitEditorController::vitalsBlock() const
{
    for (const auto& block : m_blocks) {
        if (block->paper.content == models::PaperContent::vitals)
            return block.get();
    }
    return nullptr;
}

// Replaces the whole set of readings, and an empty value clears it. For a change to part of them
// use editVitals.
void VisitEditorController::setVitals(std::optional<models::VitalSigns> value)
{
    vitals = std::move(value);
    _markDirty();
    emit changed();
}

// When readings exist, both states go to applyEdit instead of "after" overwriting what is held.
// With none held, "after" is taken whole and "before" plays no part.
void VisitEditorController::editVitals(const models::VitalSigns& before, const models::VitalSigns& after)
{
    if (vitals)
        vitals->applyEdit(before, after);
    else
        vitals = after;
    _markDirty();
    emit changed();
}

// The paper and the readings are stored apart, so both must go. Removing only the block would
// leave the values to be printed and sent to the assistant.
void VisitEditorController::removeVitals()
{
    if (VisitBlock* block = vitalsBlock())
        removeItem(block);
    vitals.reset();
    _markDirty();
    emit changed();
}

// Recognised by paper id, unlike the vitals block. Null when no summary is open, which callers
// must check.
VisitBlock* VisitEditorController::summary() const
{
    for (const auto& block : m_blocks) {
        if (block->paper.id == QLatin1String("summary"))
            return block.get();
    }
    return nullptr;
}

// Does nothing if a summary is already open, so this path does not add a second one.
void VisitEditorController::openSummary()
{
    if (!summary())
        addPaper(summaryPaper());
}

void VisitEditorController::removeSummary()
{
    if (VisitBlock* block = summary())
        removeItem(block);
}

// Rebuilds the whole order list from text with one test per line, all for the same lab. "CBC", a
// blank line and " Glucose " give two orders, CBC and Glucose.
void VisitEditorController::setLabOrder(
    std::optional<QString> labId, std::optional<QString> labName, const QString& text)
{
    // The old list is copied before clearing because it alone knows which orders were placed.
    const QList<VisitLabOrder> before = labOrders;
    labOrders.clear();
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        VisitLabOrder order { labId, labName, name, false };
        // An order a save already placed stays placed while the doctor keeps it.
        for (const VisitLabOrder& old : before) {
            if (old.placed && old.sameOrder(order))
                order.placed = true;
        }
        labOrders << order;
    }
    _markDirty();
    emit changed();
}

// Returns early on an empty list, so clearing nothing does not mark the visit as changed.
void VisitEditorController::clearLabOrder()
{
    if (labOrders.isEmpty())
        return;
    labOrders.clear();
    _markDirty();
    emit changed();
}

void VisitEditorController::removeLabOrder(const VisitLabOrder& order)
{
    for (qsizetype i = 0; i < labOrders.size(); ++i) {
        // Only the first match goes, so of two identical lines one remains. Leaving the loop at
        // once also avoids using an index that the removal has shifted.
        if (labOrders.at(i).sameOrder(order)) {
            labOrders.removeAt(i);
            break;
        }
    }
    _markDirty();
    emit changed();
}

// The first order speaks for the list, since setLabOrder gives all its lines the same lab. Empty
// means either no orders or no lab chosen.
std::optional<QString> VisitEditorController::labOrderLabId() const
{
    return labOrders.isEmpty() ? std::nullopt : labOrders.first().labId;
}

// The inverse of setLabOrder: feeding this text back gives the same names in the same order.
QString VisitEditorController::labOrderText() const
{
    QStringList names;
    for (const VisitLabOrder& order : labOrders)
        names << order.name;
    return names.join(QLatin1Char('\n'));
}

void VisitEditorController::setFollowUp(std::optional<QDateTime> date)
{
    // Compared before the new date is moved in. Choosing the same date again keeps the booked
    // mark; another date, or none, clears it.
    if (date != followUpDate)
        followUpBooked = false;
    followUpDate = std::move(date);
    // The doctor's own choice replaces whatever the unread booking was.
    followUpReadFailure = nullptr;
    _markDirty();
    emit changed();
}

// Fills in the follow-up from the patient's existing bookings when the doctor has not set one. A
// failed read is kept in followUpReadFailure, so an unknown booking can be told from no booking.
QCoro::Task<void> VisitEditorController::loadBookedFollowUp()
{
    if (followUpDate)
        co_return;
    QPointer<VisitEditorController> self(this);
    // The daily id names the visit's day; a visit not written yet (a follow-up may be booked alone) or an id of
    // another shape is today's.
    const QString dailyPrefix = QStringLiteral("daily_");
    // For an id made of the prefix and a day, mid skips the six characters of "daily_" and leaves
    // the day.
    const QString visitDay = visitId && visitId->startsWith(dailyPrefix)
        ? visitId->mid(dailyPrefix.size())
        : utils::Clock::now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString patient = patientId;
    try {
        const services::BookingService bookings(_db());
        const QList<models::Booking> booked = co_await bookings.followUpsForPatient(patient);
        if (!self)
            co_return;
        followUpReadFailure = nullptr;
        for (const models::Booking& booking : booked) {
            const QDate day = QDate::fromString(booking.date, QStringLiteral("yyyy-MM-dd"));
            // Days written as yyyy-MM-dd sort as text in calendar order, so plain comparison
            // works, and a booking on the visit's own day is passed over. Testing followUpDate
            // inside the loop keeps a date chosen during the wait and otherwise the first booking
            // that fits, in the order the service returns them.
            if (followUpDate || booking.date <= visitDay || !day.isValid())
                continue;
            followUpDate = QDateTime(day, QTime(0, 0));
            // Marks the date as already booked. The visit is not marked dirty, since loading is
            // not an edit.
            followUpBooked = true;
        }
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] booked follow-up read failed: ")
                + services::failureText(std::current_exception());
        if (!self)
            co_return;
        // A date set while the read was running makes its failure irrelevant.
        if (!followUpDate)
            followUpReadFailure = std::current_exception();
    }
    _notifyIfAlive();
}

// Converted to local time before the day is taken. A time of 22:00 UTC, in a zone three hours
// ahead, belongs to the next day.
std::optional<QString> VisitEditorController::_followUpDay() const
{
    if (!followUpDate)
        return std::nullopt;
    return followUpDate->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// A failed read is logged and gives default settings, so callers need no error handling for it.
QCoro::Task<models::FollowUpSettings> VisitEditorController::followUpSettings()
{
    try {
        const services::QueueService queue(_db());
        co_return co_await queue.getFollowUpSettings();
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] follow-up settings load failed: ")
                + services::failureText(std::current_exception());
    }
    co_return models::FollowUpSettings {};
}

// Changes only what is shown, so the visit is not marked dirty.
void VisitEditorController::setShowDental(bool show)
{
    showDental = show;
    emit changed();
}

// Saves one of the patient's record lists. True also covers an unchanged list, where nothing is
// written; false means no patient is loaded or the save threw.
QCoro::Task<bool> VisitEditorController::savePatientList(QString key, QStringList list)
{
    if (!patient)
        co_return false;
    const QStringList current = services::PatientService::recordList(*patient, key);
    if (current == list)
        co_return true;
    QPointer<VisitEditorController> self(this);
    try {
        const services::PatientService patients(_db());
        const QString id = patientId;
        // Both the list the editor started from and the wanted one are sent, and the list that
        // comes back is what the editor then shows, even if it differs from the one asked for.
        const QStringList stored = co_await patients.mergePatientList(id, key, current, list);
        if (!self)
            co_return true;
        // Checked again because refreshPatient may have emptied it during the wait. Any key other
        // than the three named below lands in chronicConditions, so a new list needs its own
        // branch.
        if (patient) {
            models::Patient::Changes changes;
            if (key == QLatin1String("activeMedications"))
                changes.activeMedications = stored;
            else if (key == QLatin1String("allergies"))
                changes.allergies = stored;
            else if (key == QLatin1String("referral"))
                changes.referral = stored;
            else
                changes.chronicConditions = stored;
            patient = patient->copyWith(changes);
        }
        emit changed();
        co_return true;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[VisitEditor] savePatientList failed: ")
                + services::failureText(std::current_exception());
    }
    co_return false;
}

// A failed read keeps the patient already loaded and signals nothing. A read that finds nobody
// does clear it.
QCoro::Task<void> VisitEditorController::refreshPatient()
{
    QPointer<VisitEditorController> self(this);
    try {
        const services::PatientService patients(_db());
        const QString id = patientId;
        const std::optional<models::Patient> read = co_await patients.getPatient(id);
        if (!self)
            co_return;
        patient = read;
        emit changed();
    } catch (const std::exception&) {
    }
}

// Takes updates only for the queue row this visit came from; other rows are ignored.
void VisitEditorController::updateQueueRow(const models::QueueEntry& row)
{
    if (!queueEntryId || row.id != *queueEntryId)
        return;
    // Only visit type, price override and the free mark are compared. A row differing elsewhere is
    // not stored, which spares listeners a needless signal.
    if (queueRow && queueRow->visitType() == row.visitType() && queueRow->priceOverride == row.priceOverride
        && queueRow->freeVisit == row.freeVisit)
        return;
    queueRow = row;
    _notifyIfAlive();
}

std::optional<QString> VisitEditorController::visitKind() const
{
    return queueRow ? std::optional(queueRow->visitType()) : std::nullopt;
}

// A visit not yet written has no id, so today's daily id is used for its attachments.
QString VisitEditorController::attachmentVisitId() const
{
    return visitId ? *visitId : services::VisitService::dailyVisitId(utils::Clock::now());
}

} // namespace controllers
