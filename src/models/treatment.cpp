/*
 * Converts treatments between the stored key-value map and the Treatment struct, and works out the
 * money still owed. Reading and writing spell out the same key names, so a key changed in
 * fromFirestore must change in toMap too. The amounts build on each other: netPrice feeds
 * outstanding, which feeds unpaid and isSettled, and toMap stores the result of unpaid beside the
 * fields it comes from.
 */
#include "models/treatment.h"

#include "models/currency.h"
#include "models/record_copy.h"
#include "models/record_mapping.h"

#include <algorithm>

namespace models {

namespace {

// Serves both reading and writing. The texts are stored data: after changing one, existing records
// with the old text would read as planned.
const EnumWire<TreatmentStatus> kTreatmentStatusWire[] = {
    {TreatmentStatus::planned, "planned"},
    {TreatmentStatus::inProgress, "in_progress"},
    {TreatmentStatus::completed, "completed"},
    {TreatmentStatus::cancelled, "cancelled"},
};

} // namespace

QString treatmentStatusName(TreatmentStatus status)
{
    return enumToWire(status, kTreatmentStatusWire);
}

TreatmentStatus treatmentStatusFromString(const QString& text)
{
    return enumFromWire(text, kTreatmentStatusWire, TreatmentStatus::planned);
}

Treatment Treatment::fromFirestore(const QString& id, const ValueMap& m)
{
    // The stored unpaid key is not read back, since unpaid() derives it from status, price,
    // discount and paidAmount.
    Treatment t;
    t.id = id;
    t.patientId = readText(m, QStringLiteral("patientId"));
    t.procedureCode = readText(m, QStringLiteral("procedureCode"));
    t.procedureName = readText(m, QStringLiteral("procedureName"));
    t.price = readDouble(m, QStringLiteral("price"));
    t.discount = readDouble(m, QStringLiteral("discount"));
    t.currency = readCurrencyBlankAsDefault(m);
    t.paidAmount = readDouble(m, QStringLiteral("paidAmount"));
    t.doctorName = readOptionalText(m, QStringLiteral("doctorName"));
    t.toothNumbers = readWholeNumberList(m, QStringLiteral("toothNumbers"));
    for (const Value& e : readList(m, QStringLiteral("surfaces")))
        t.surfaces << textForm(e);
    t.status = readEnum(m, QStringLiteral("status"), kTreatmentStatusWire, TreatmentStatus::planned);
    t.visitId = readOptionalText(m, QStringLiteral("visitId"));
    t.doctorId = readOptionalText(m, QStringLiteral("doctorId"));
    t.notes = readOptionalText(m, QStringLiteral("notes"));
    t.plannedAt = readTime(m, QStringLiteral("plannedAt"));
    t.completedAt = readOptionalTime(m, QStringLiteral("completedAt"));
    return t;
}

ValueMap Treatment::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("patientId"), patientId);
    m.insert(QStringLiteral("procedureCode"), procedureCode);
    m.insert(QStringLiteral("procedureName"), procedureName);
    m.insert(QStringLiteral("price"), price);
    m.insert(QStringLiteral("discount"), discount);
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("paidAmount"), paidAmount);
    // Lets one collection-group query find the completed, unpaid treatments of every patient.
    m.insert(QStringLiteral("unpaid"), unpaid());
    m.insert(QStringLiteral("doctorName"), optionalTextValue(doctorName));
    m.insert(QStringLiteral("toothNumbers"), intListValue(toothNumbers));
    m.insert(QStringLiteral("surfaces"), textListValue(surfaces));
    m.insert(QStringLiteral("status"), treatmentStatusName(status));
    m.insert(QStringLiteral("visitId"), optionalTextValue(visitId));
    m.insert(QStringLiteral("doctorId"), optionalTextValue(doctorId));
    m.insert(QStringLiteral("notes"), optionalTextValue(notes));
    m.insert(QStringLiteral("plannedAt"), timeValue(plannedAt));
    m.insert(QStringLiteral("completedAt"), optionalTimeValue(completedAt));
    return m;
}

Treatment Treatment::copyWith(const Changes& c) const
{
    // An empty optional in the changes means keep, so this can set a new note or completion time
    // but not clear one already there.
    Treatment t = *this;
    replaceIfGiven(t.id, c.id);
    replaceIfGiven(t.procedureCode, c.procedureCode);
    replaceIfGiven(t.procedureName, c.procedureName);
    replaceIfGiven(t.price, c.price);
    replaceIfGiven(t.discount, c.discount);
    replaceIfGiven(t.paidAmount, c.paidAmount);
    replaceIfGiven(t.doctorName, c.doctorName);
    replaceIfGiven(t.toothNumbers, c.toothNumbers);
    replaceIfGiven(t.status, c.status);
    replaceIfGiven(t.visitId, c.visitId);
    replaceIfGiven(t.doctorId, c.doctorId);
    replaceIfGiven(t.notes, c.notes);
    replaceIfGiven(t.completedAt, c.completedAt);
    return t;
}

double Treatment::netPrice() const
{
    // A discount above the price gives 0, not a negative price: price 100 with discount 120 nets
    // 0.
    return std::max(0.0, price - discount);
}

double Treatment::outstanding() const
{
    // A cancelled treatment owes nothing whatever its price, so isSettled is true for it even with
    // nothing paid.
    if (status == TreatmentStatus::cancelled)
        return 0;
    // Overpayment also stops at 0: price 100, discount 10 and paid 95 give max(0, -5), so the
    // extra 5 cannot lower a total summed over several treatments.
    return std::max(0.0, netPrice() - paidAmount);
}

bool Treatment::unpaid() const
{
    return status != TreatmentStatus::cancelled && outstanding() > 0;
}

bool Treatment::isSettled() const
{
    return outstanding() <= 0;
}

} // namespace models
