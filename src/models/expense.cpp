/*
 * Converts expenses and their lines to and from stored maps, and builds new expenses from entered
 * fields. Both ways of making an expense take the amount from itemsTotal when there are lines, so
 * a total stored earlier cannot disagree with them. Writing stores the amount the object holds at
 * that moment.
 */
#include "models/expense.h"

#include "models/currency.h"
#include "models/record_lists.h"

namespace models {

ExpenseItem ExpenseItem::fromMap(const ValueMap& m)
{
    return {readText(m, QStringLiteral("name")), readDouble(m, QStringLiteral("quantity")),
            readDouble(m, QStringLiteral("unitPrice"))};
}

ValueMap ExpenseItem::toMap() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("quantity"), quantity},
            {QStringLiteral("unitPrice"), unitPrice}};
}

Expense Expense::fromFirestore(const QString& id, const ValueMap& m)
{
    Expense e;
    e.id = id;
    e.title = readText(m, QStringLiteral("title"));
    e.supplier = readOptionalText(m, QStringLiteral("supplier"));
    e.invoiceNumber = readOptionalText(m, QStringLiteral("invoiceNumber"));
    e.items = readRecordList<ExpenseItem>(m, QStringLiteral("items"));
    // Itemised: the lines decide and the stored amount is ignored; bare: the stored amount.
    const double stored = readDouble(m, QStringLiteral("amount"));
    // Two units at 500 and one at 250 give 1250, even if the stored amount says 1000.
    e.amount = e.items.isEmpty() ? stored : itemsTotal(e.items);
    // The default currency is handed over as the fallback for this field.
    e.currency = readText(m, QStringLiteral("currency"), defaultCurrency);
    e.note = readOptionalText(m, QStringLiteral("note"));
    e.date = readText(m, QStringLiteral("date"));
    e.createdBy = readText(m, QStringLiteral("createdBy"));
    e.createdAt = readTime(m, QStringLiteral("createdAt"));
    return e;
}

// The fields hold no amount, so an expense without lines comes out of here as 0; a bare amount has
// to be set on the expense afterwards.
Expense Expense::fromItems(const ExpenseFields& f)
{
    Expense e;
    e.id = f.id;
    e.title = f.title;
    e.supplier = f.supplier;
    e.invoiceNumber = f.invoiceNumber;
    e.items = f.items;
    e.amount = itemsTotal(f.items);
    e.currency = f.currency;
    e.note = f.note;
    e.date = f.date;
    e.createdBy = f.createdBy;
    // The current time is taken when this runs, and only if the caller gave none.
    e.createdAt = f.createdAt.value_or(QDateTime::currentDateTime());
    return e;
}

// The id is not among the written fields, and fromFirestore takes it separately from the map. The
// kind of write matters only for the creation time.
ValueMap Expense::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("supplier"), optionalTextValue(supplier));
    m.insert(QStringLiteral("invoiceNumber"), optionalTextValue(invoiceNumber));
    m.insert(QStringLiteral("items"), recordListValue(items));
    // The amount is not summed again here, so code that changes the items of an existing expense
    // must also set the amount from itemsTotal before writing.
    m.insert(QStringLiteral("amount"), amount);
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("note"), optionalTextValue(note));
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("createdBy"), createdBy);
    putCreationTime(m, QStringLiteral("createdAt"), kind);
    return m;
}

// The sum is not rounded, and an empty list gives 0, which is why fromFirestore checks for lines
// before using it.
double Expense::itemsTotal(const QList<ExpenseItem>& items)
{
    double total = 0;
    for (const ExpenseItem& i : items)
        total += i.quantity * i.unitPrice;
    return total;
}

} // namespace models
