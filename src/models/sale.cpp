/*
 * Maps invoices, with their lines, installments and collections, to and from stored maps, and
 * works out what is still owed. Single fields go through the shared readers, so a value of the
 * wrong kind throws while an absent one takes its fallback. The amounts are computed from the item
 * and payment lists on each call, and Sale::toMap() writes some of them beside those lists.
 */
#include "models/sale.h"

#include "models/currency.h"
#include "models/record_lists.h"

#include <algorithm>

namespace models {

SaleItem SaleItem::fromMap(const ValueMap& m)
{
    SaleItem i;
    i.name = readText(m, QStringLiteral("name"));
    i.quantity = readDouble(m, QStringLiteral("quantity"));
    i.unitPrice = readDouble(m, QStringLiteral("unitPrice"));
    // A line stored without a kind counts as custom, so isVisit() is false for it.
    i.kind = readText(m, QStringLiteral("kind"), SaleItemKinds::custom);
    i.visitId = readOptionalText(m, QStringLiteral("visitId"));
    i.patientId = readOptionalText(m, QStringLiteral("patientId"));
    // An absent flag reads as unpaid, so the line is counted in collectible().
    i.paid = readBool(m, QStringLiteral("paid"));
    return i;
}

ValueMap SaleItem::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("quantity"), quantity);
    m.insert(QStringLiteral("unitPrice"), unitPrice);
    m.insert(QStringLiteral("kind"), kind);
    m.insert(QStringLiteral("visitId"), optionalTextValue(visitId));
    m.insert(QStringLiteral("patientId"), optionalTextValue(patientId));
    m.insert(QStringLiteral("paid"), paid);
    return m;
}

SaleInstallment SaleInstallment::fromMap(const ValueMap& m)
{
    // The braces fill the fields by position, so the order here must follow the declaration:
    // dueDate, then amount.
    return {readText(m, QStringLiteral("dueDate")), readDouble(m, QStringLiteral("amount"))};
}

ValueMap SaleInstallment::toMap() const
{
    return {{QStringLiteral("dueDate"), dueDate}, {QStringLiteral("amount"), amount}};
}

SalePayment SalePayment::fromMap(const ValueMap& m)
{
    SalePayment p;
    p.id = readText(m, QStringLiteral("id"));
    p.date = readText(m, QStringLiteral("date"));
    p.amount = readDouble(m, QStringLiteral("amount"));
    p.collectedBy = readText(m, QStringLiteral("collectedBy"));
    p.collectorName = readOptionalText(m, QStringLiteral("collectorName"));
    p.note = readOptionalText(m, QStringLiteral("note"));
    return p;
}

ValueMap SalePayment::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("collectedBy"), collectedBy);
    m.insert(QStringLiteral("collectorName"), optionalTextValue(collectorName));
    m.insert(QStringLiteral("note"), optionalTextValue(note));
    return m;
}

Sale Sale::fromFirestore(const QString& id, const ValueMap& m)
{
    Sale s;
    s.id = id;
    s.patientId = readOptionalText(m, QStringLiteral("patientId"));
    s.patientName = readText(m, QStringLiteral("patientName"));
    s.phone = readOptionalText(m, QStringLiteral("phone"));
    s.items = readRecordList<SaleItem>(m, QStringLiteral("items"));
    s.currency = readText(m, QStringLiteral("currency"), defaultCurrency);
    s.method = readText(m, QStringLiteral("method"), SaleMethods::cash);
    s.schedule = readRecordList<SaleInstallment>(m, QStringLiteral("schedule"));
    s.payments = readRecordList<SalePayment>(m, QStringLiteral("payments"));
    s.invoiceNumber = readOptionalText(m, QStringLiteral("invoiceNumber"));
    s.note = readOptionalText(m, QStringLiteral("note"));
    s.date = readText(m, QStringLiteral("date"));
    s.createdBy = readText(m, QStringLiteral("createdBy"));
    s.createdAt = readTime(m, QStringLiteral("createdAt"));
    return s;
}

ValueMap Sale::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("patientId"), optionalTextValue(patientId));
    m.insert(QStringLiteral("patientName"), patientName);
    m.insert(QStringLiteral("phone"), optionalTextValue(phone));
    m.insert(QStringLiteral("items"), recordListValue(items));
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("method"), method);
    m.insert(QStringLiteral("schedule"), recordListValue(schedule));
    m.insert(QStringLiteral("payments"), recordListValue(payments));
    m.insert(QStringLiteral("paidTotal"), paidToDate());
    m.insert(QStringLiteral("remaining"), remaining());
    // remaining() never goes below 0, so this is true exactly when it is 0. A sale whose lines are
    // all marked paid is therefore settled without a payment.
    m.insert(QStringLiteral("isSettled"), remaining() <= 0);
    m.insert(QStringLiteral("invoiceNumber"), optionalTextValue(invoiceNumber));
    m.insert(QStringLiteral("note"), optionalTextValue(note));
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("createdBy"), createdBy);
    putCreationTime(m, QStringLiteral("createdAt"), kind);
    return m;
}

double Sale::grandTotal() const
{
    double total = 0;
    for (const SaleItem& i : items)
        total += i.lineTotal();
    return total;
}

// Lines marked paid are left out because their money was received elsewhere; they still count in
// grandTotal().
double Sale::collectible() const
{
    double total = 0;
    for (const SaleItem& i : items) {
        if (!i.paid)
            total += i.lineTotal();
    }
    return total;
}

// The sale's method plays no part here: a cash sale too counts as paid through its entries in
// payments.
double Sale::paidToDate() const
{
    double total = 0;
    for (const SalePayment& p : payments)
        total += p.amount;
    return total;
}

// With a paid line of 50 and an unpaid line of 2 x 30, grandTotal() is 110 and collectible() is
// 60. Payments of 40 leave 20; payments of 70 give -10, which the max turns into 0. The schedule
// is not consulted.
double Sale::remaining() const
{
    return std::max(0.0, collectible() - paidToDate());
}

} // namespace models
