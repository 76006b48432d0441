#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace models {

struct ExpenseItem {
    QString name;
    double quantity = 0;
    double unitPrice = 0;

    static ExpenseItem fromMap(const ValueMap& data);
    ValueMap toMap() const;
};

struct ExpenseFields;

// A purchase or expense of the clinic (a document of `expenses`). An itemised expense always shows the sum of
// its lines; one entered as a bare amount keeps that amount.
struct Expense {
    QString id;
    QString title;
    std::optional<QString> supplier;
    std::optional<QString> invoiceNumber; // the supplier's
    QList<ExpenseItem> items;
    double amount = 0;
    QString currency = QStringLiteral("IQD");
    std::optional<QString> note;
    QString date; // day key
    QString createdBy;
    QDateTime createdAt;

    static Expense fromFirestore(const QString& id, const ValueMap& data);
    // A new expense whose amount is the sum of its lines; createdAt defaults to now.
    static Expense fromItems(const ExpenseFields& fields);
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    static double itemsTotal(const QList<ExpenseItem>& items);
};

struct ExpenseFields {
    std::optional<QDateTime> createdAt;
    QString createdBy;
    QString currency = QStringLiteral("IQD");
    QString date;
    QString id;
    std::optional<QString> invoiceNumber;
    QList<ExpenseItem> items;
    std::optional<QString> note;
    std::optional<QString> supplier;
    QString title;
};

} // namespace models
