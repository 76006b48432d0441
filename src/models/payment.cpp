/*
 * Converts payments, and the shares of a payment allotted to treatments, between records and
 * stored maps. A payment nests its allocations as a list of maps, each handled by the
 * PaymentAllocation pair of methods. Optional fields follow two conventions that readers of the
 * stored data have to know: some are written as null when unset, others leave their key out. The
 * document id is given on reading and is not part of the written map.
 */
#include "models/payment.h"

#include "models/currency.h"
#include "models/record_lists.h"

namespace models {

namespace {

void putTrimmedIfNotBlank(ValueMap& m, const QString& key, const std::optional<QString>& text)
{
    // Unset text leaves the map untouched. Trimming comes before putSparse, so text made only of
    // blanks reaches it as empty text.
    if (text)
        putSparse(m, key, text->trimmed());
}

} // namespace

PaymentAllocation PaymentAllocation::fromMap(const ValueMap& m)
{
    PaymentAllocation a;
    a.treatmentId = readText(m, QStringLiteral("treatmentId"));
    a.procedureCode = readOptionalText(m, QStringLiteral("procedureCode"));
    a.procedureName = readOptionalText(m, QStringLiteral("procedureName"));
    a.doctorId = readOptionalText(m, QStringLiteral("doctorId"));
    a.doctorName = readOptionalText(m, QStringLiteral("doctorName"));
    a.amount = readDouble(m, QStringLiteral("amount"));
    return a;
}

ValueMap PaymentAllocation::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("treatmentId"), treatmentId);
    // The procedure texts are trimmed and may be left out, whereas the doctor fields below are
    // written as they are, with null when unset.
    putTrimmedIfNotBlank(m, QStringLiteral("procedureCode"), procedureCode);
    putTrimmedIfNotBlank(m, QStringLiteral("procedureName"), procedureName);
    m.insert(QStringLiteral("doctorId"), optionalTextValue(doctorId));
    m.insert(QStringLiteral("doctorName"), optionalTextValue(doctorName));
    m.insert(QStringLiteral("amount"), amount);
    return m;
}

Payment Payment::fromFirestore(const QString& id, const ValueMap& m)
{
    Payment p;
    p.id = id;
    p.patientId = readText(m, QStringLiteral("patientId"));
    p.patientName = readText(m, QStringLiteral("patientName"));
    p.amount = readDouble(m, QStringLiteral("amount"));
    // Documents without a currency or a type read as the default currency and a visit payment.
    // These values become part of the record, so toMap writes them out explicitly.
    p.currency = readText(m, QStringLiteral("currency"), defaultCurrency);
    p.type = readText(m, QStringLiteral("type"), PaymentTypes::visit);
    p.date = readText(m, QStringLiteral("date"));
    p.visitId = readOptionalText(m, QStringLiteral("visitId"));
    p.queueEntryId = readOptionalText(m, QStringLiteral("queueEntryId"));
    p.saleId = readOptionalText(m, QStringLiteral("saleId"));
    p.treatmentId = readOptionalText(m, QStringLiteral("treatmentId"));
    p.doctorId = readOptionalText(m, QStringLiteral("doctorId"));
    p.doctorName = readOptionalText(m, QStringLiteral("doctorName"));
    p.allocations = readRecordList<PaymentAllocation>(m, QStringLiteral("allocations"));
    p.collectorName = readOptionalText(m, QStringLiteral("collectorName"));
    p.createdBy = readText(m, QStringLiteral("createdBy"));
    p.createdAt = readTime(m, QStringLiteral("createdAt"));
    return p;
}

ValueMap Payment::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("patientId"), patientId);
    m.insert(QStringLiteral("patientName"), patientName);
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("type"), type);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("visitId"), optionalTextValue(visitId));
    // This key is left out when unset, unlike the visit, sale and treatment ids around it, which
    // are written as null. A query cannot therefore expect it in each payment document.
    if (queueEntryId)
        m.insert(QStringLiteral("queueEntryId"), *queueEntryId);
    m.insert(QStringLiteral("saleId"), optionalTextValue(saleId));
    m.insert(QStringLiteral("treatmentId"), optionalTextValue(treatmentId));
    m.insert(QStringLiteral("doctorId"), optionalTextValue(doctorId));
    m.insert(QStringLiteral("doctorName"), optionalTextValue(doctorName));
    // A payment that is not split carries no allocations key, rather than an empty list.
    if (!allocations.isEmpty())
        m.insert(QStringLiteral("allocations"), recordListValue(allocations));
    m.insert(QStringLiteral("collectorName"), optionalTextValue(collectorName));
    m.insert(QStringLiteral("createdBy"), createdBy);
    // The write kind is handed on because the creation time belongs to a new document; an update
    // must pass its own kind and not rely on the one for creation.
    putCreationTime(m, QStringLiteral("createdAt"), kind);
    return m;
}

QString Payment::source() const
{
    // Three types stand for themselves, and everything else, including a word not known here, is
    // reported as a visit. Only the answer is reduced: the type field keeps its text, and toMap
    // writes that text back unchanged.
    if (type == PaymentTypes::revisitFree || type == PaymentTypes::treatment || type == PaymentTypes::sale)
        return type;
    return PaymentTypes::visit;
}

} // namespace models
