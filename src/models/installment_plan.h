#pragma once

#include "models/currency.h"

#include <QDateTime>
#include <optional>

namespace models {

// A patient's monthly payment plan for their balance (patients/{patientId}/care/installment). Monthly
// figures are whole currency units rounded up; the balance passed in is what the patient still owes.
struct InstallmentPlan {
    int months = 0; // 2..12 when opened by the treatments service; 0 for a missing plan
    double anchorBalance = 0; // balance when the plan was opened
    double lastBalance = 0; // balance after the latest payment or balance change
    int monthsUsed = 0; // instalments counted as paid so far
    QDateTime startedAt;
    std::optional<QDateTime> lastPaymentAt;
    std::optional<QDateTime> closedAt; // set when nothing remains to pay
    QString currency = defaultCurrency;
    QString createdBy;

    // A new plan: nothing paid yet, the whole opening balance still owed.
    static InstallmentPlan create(int months, double anchorBalance, const QDateTime& startedAt,
                                  const QString& currency, const QString& createdBy);

    static InstallmentPlan fromMap(const cloud::ValueMap& data);
    // A missing plan document reads as the empty map: a plan of 0 months.
    template <class Snapshot>
    static InstallmentPlan fromDoc(const Snapshot& doc)
    {
        return fromMap(doc.exists() ? doc.data() : cloud::ValueMap());
    }
    cloud::ValueMap toMap() const;
    // Fields copyWith may replace; a field left out keeps its value.
    struct Changes {
        std::optional<int> monthsUsed;
        std::optional<QDateTime> lastPaymentAt;
        std::optional<QDateTime> closedAt;
    };
    InstallmentPlan copyWith(double newLastBalance, const Changes& changes) const;

    int monthsPaid(double balance) const;
    int monthsLeft(double balance) const;
    double monthlyDue(double balance) const;
    double nextInstalment() const;
    double monthlyAmount() const; // stored for readers of the document; follows neither payments nor balance
    // How many instalments a payment of amount counts for against the balance before it; any positive
    // payment counts as at least one.
    int instalmentsCoveredBy(double amount, double balance) const;
    QDateTime nextDueAt() const;
    bool isDue(const QDateTime& now) const;
    int currentMonth() const; // 1-based number of the instalment being paid
    qint64 daysLate(const QDateTime& now) const; // negative before the due time

    // monthsUsed, or from the legacy paidSoFar amount of older documents.
    static int _monthsUsedFrom(const cloud::ValueMap& data);
};

} // namespace models
