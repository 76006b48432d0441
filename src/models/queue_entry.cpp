/*
 * Maps queue documents to entries and back, and answers questions about an entry's doctor, visit
 * type and finishing time. Reading fills gaps with defaults, while a value of the wrong kind
 * throws RecordTypeError from the read helpers. Writing covers fewer fields than reading, so a map
 * from toMap is not a full copy of the entry.
 */
#include "models/queue_entry.h"

#include <algorithm>

namespace models {

QueueEntry QueueEntry::fromFirestore(const QString& id, const ValueMap& m)
{
    QueueEntry e;
    e.id = id;
    e.patientId = readOptionalText(m, QStringLiteral("patientId"));
    e.patientName = readText(m, QStringLiteral("patientName"));
    e.phone = readText(m, QStringLiteral("phone"));
    e.position = int(readInt(m, QStringLiteral("position")));
    e.status = readText(m, QStringLiteral("status"), QueueStatus::waiting);
    e.addedAt = readTime(m, QStringLiteral("addedAt"));
    e.addedBy = readText(m, QStringLiteral("addedBy"));
    e.date = readText(m, QStringLiteral("date"));
    // Needs position to be read already: without a stored ticket number, an entry at position 7
    // shows "7".
    e.ticketNumber = readText(m, QStringLiteral("ticketNumber"), QString::number(e.position));
    e.startedAt = readOptionalTime(m, QStringLiteral("startedAt"));
    e.completedAt = readOptionalTime(m, QStringLiteral("completedAt"));
    e.patientNumber = readOptionalText(m, QStringLiteral("patientNumber"));
    e.stage = readText(m, QStringLiteral("stage"), QueueStage::queue);
    e.movedFrom = readOptionalText(m, QStringLiteral("movedFrom"));
    e.freeVisit = readBool(m, QStringLiteral("freeVisit"));
    e.priceOverride = readOptionalDouble(m, QStringLiteral("priceOverride"));
    e.doctorId = readOptionalText(m, QStringLiteral("doctorId"));
    e.doctorName = readOptionalText(m, QStringLiteral("doctorName"));
    e.appointmentTime = readOptionalText(m, QStringLiteral("appointmentTime"));
    e.followUp = readBool(m, QStringLiteral("followUp"));
    return e;
}

// Leaves out movedFrom as well as startedAt and completedAt. Optional fields without a value are
// still written, as null, so writing the map replaces an earlier doctor or price instead of
// leaving it there.
ValueMap QueueEntry::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("patientId"), optionalTextValue(patientId));
    m.insert(QStringLiteral("patientName"), patientName);
    m.insert(QStringLiteral("phone"), phone);
    m.insert(QStringLiteral("position"), position);
    m.insert(QStringLiteral("status"), status);
    putCreationTime(m, QStringLiteral("addedAt"), kind);
    m.insert(QStringLiteral("addedBy"), addedBy);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("ticketNumber"), ticketNumber);
    m.insert(QStringLiteral("stage"), stage);
    m.insert(QStringLiteral("patientNumber"), optionalTextValue(patientNumber));
    m.insert(QStringLiteral("freeVisit"), freeVisit);
    m.insert(QStringLiteral("followUp"), followUp);
    m.insert(QStringLiteral("priceOverride"), optionalDoubleValue(priceOverride));
    m.insert(QStringLiteral("doctorId"), optionalTextValue(doctorId));
    m.insert(QStringLiteral("doctorName"), optionalTextValue(doctorName));
    m.insert(QStringLiteral("appointmentTime"), optionalTextValue(appointmentTime));
    return m;
}

bool QueueEntry::isUnassigned() const
{
    return !doctorId || doctorId->trimmed().isEmpty();
}

// The id must match exactly, blanks included. An entry with a blank doctorId belongs to nobody,
// even when the id asked for is blank too.
bool QueueEntry::belongsToDoctor(const QString& id) const
{
    return !isUnassigned() && *doctorId == id;
}

QString QueueEntry::visitType() const
{
    // The order sets the priority: a follow-up wins over any price, and a price override wins over
    // freeVisit. An override of 0 makes the visit free although freeVisit is false; one of 5000
    // makes it a paid visit although freeVisit is true.
    if (followUp)
        return VisitTypes::followup;
    if (!priceOverride)
        return freeVisit ? VisitTypes::free : VisitTypes::visit;
    return *priceOverride > 0 ? VisitTypes::visit : VisitTypes::free;
}

QList<QueueEntry> newestFinishedFirst(const QList<QueueEntry>& entries)
{
    QList<QueueEntry> sorted = entries;
    const auto finished = [](const QueueEntry& e) { return e.completedAt.value_or(e.addedAt); };
    // The sort is not stable, so entries with equal times may come out in either order.
    std::sort(sorted.begin(), sorted.end(),
              [&](const QueueEntry& a, const QueueEntry& b) { return finished(a) > finished(b); });
    return sorted;
}

} // namespace models
