/*
 * Works out what a patient owes each period under a payment plan, when the next instalment falls
 * due and how late it is. The figures follow from the balance passed in and the count of
 * instalments used: monthsPaid feeds monthsLeft, which feeds monthlyDue, on which the remaining
 * amounts rest. The plan does not change itself when a payment arrives; the caller works out the
 * new count and balance and takes a copy through copyWith. Stored maps may be of an older form,
 * which reading converts.
 */
#include "models/installment_plan.h"

#include "models/record_copy.h"
#include "models/record_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace models {

namespace {

// A plan is a fixed 30 days per instalment, not a calendar month.
constexpr qint64 instalmentPeriodSeconds = 30 * 86400;
constexpr qint64 msecsPerDay = 86400LL * 1000;

// Counts stored as any number are cut to their whole part, and held within what a count can be (a stored
// 1e23 would otherwise wrap into a negative count); absent gives nothing.
std::optional<int> wholePartOf(const ValueMap& m, const QString& key)
{
    const auto it = m.constFind(key);
    if (it == m.cend() || !it->isNumber() || !std::isfinite(it->toDouble()))
        return std::nullopt;
    const double whole = std::trunc(it->toDouble());
    // Both int limits are exact as doubles, so the clamped value always fits the conversion.
    return int(std::clamp(whole, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

// lastPaymentAt and closedAt stay empty, so the plan is open and its first instalment falls due
// one period after startedAt.
InstallmentPlan InstallmentPlan::create(int months, double anchorBalance, const QDateTime& startedAt,
                                        const QString& currency, const QString& createdBy)
{
    InstallmentPlan p;
    p.months = months;
    p.anchorBalance = anchorBalance;
    p.lastBalance = anchorBalance;
    p.monthsUsed = 0;
    p.startedAt = startedAt;
    p.currency = currency;
    p.createdBy = createdBy;
    return p;
}

int InstallmentPlan::_monthsUsedFrom(const ValueMap& m)
{
    // A stored count wins even when it is 0; the older amount is looked at only when there is no
    // usable count.
    if (const auto used = wholePartOf(m, QStringLiteral("monthsUsed")))
        return *used;
    const auto paidIt = m.constFind(QStringLiteral("paidSoFar"));
    const double paidSoFar = paidIt != m.cend() && paidIt->isNumber() ? paidIt->toDouble() : 0;
    const double months = wholePartOf(m, QStringLiteral("months")).value_or(0);
    const auto anchorIt = m.constFind(QStringLiteral("anchorBalance"));
    const double anchor = anchorIt != m.cend() && anchorIt->isNumber() ? anchorIt->toDouble() : 0;
    // The paid amount is divided by the rounded-up monthly figure. With an anchor of 1000 over 3
    // months that figure is 334, so 700 paid counts as 2 instalments. The checks also keep both
    // divisors above zero.
    if (paidSoFar > 0 && months > 0 && anchor > 0)
        return int(std::floor(paidSoFar / std::ceil(anchor / months)));
    return 0;
}

InstallmentPlan InstallmentPlan::fromMap(const ValueMap& m)
{
    InstallmentPlan p;
    const QString monthsKey = QStringLiteral("months");
    const auto months = wholePartOf(m, monthsKey);
    p.months = months ? *months : int(readInt(m, monthsKey)); // absent gives 0; a non-number fails
    p.anchorBalance = readDouble(m, QStringLiteral("anchorBalance"));
    p.lastBalance = readDouble(m, QStringLiteral("lastBalance"));
    p.monthsUsed = _monthsUsedFrom(m);
    p.startedAt = readTime(m, QStringLiteral("startedAt"));
    p.lastPaymentAt = readOptionalTime(m, QStringLiteral("lastPaymentAt"));
    p.closedAt = readOptionalTime(m, QStringLiteral("closedAt"));
    p.currency = readCurrencyBlankAsDefault(m);
    p.createdBy = readText(m, QStringLiteral("createdBy"));
    return p;
}

ValueMap InstallmentPlan::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("months"), months);
    m.insert(QStringLiteral("anchorBalance"), anchorBalance);
    m.insert(QStringLiteral("monthsUsed"), monthsUsed);
    m.insert(QStringLiteral("lastBalance"), lastBalance);
    // This and nextInstalment are computed at each write, and fromMap does not read them back;
    // changing them in the document has no effect on the plan.
    m.insert(QStringLiteral("monthlyAmount"), monthlyAmount());
    m.insert(QStringLiteral("nextInstalment"), nextInstalment());
    m.insert(QStringLiteral("startedAt"), timeValue(startedAt));
    m.insert(QStringLiteral("lastPaymentAt"), optionalTimeValue(lastPaymentAt));
    m.insert(QStringLiteral("closedAt"), optionalTimeValue(closedAt));
    m.insert(QStringLiteral("currency"), currency);
    m.insert(QStringLiteral("createdBy"), createdBy);
    m.insert(QStringLiteral("updatedAt"), serverTime());
    return m;
}

// The balance must be given each time, while the other fields change only when supplied. An empty
// optional means keep, so closedAt cannot be cleared this way.
InstallmentPlan InstallmentPlan::copyWith(double newLastBalance, const Changes& c) const
{
    InstallmentPlan p = *this;
    p.lastBalance = newLastBalance;
    replaceIfGiven(p.monthsUsed, c.monthsUsed);
    replaceIfGiven(p.lastPaymentAt, c.lastPaymentAt);
    replaceIfGiven(p.closedAt, c.closedAt);
    return p;
}

int InstallmentPlan::monthsPaid(double balance) const
{
    // Once nothing is owed, the whole plan counts as paid, whatever the count says. Otherwise the
    // count is capped, as it may have run past the number of months.
    return balance <= 0 ? months : std::min(monthsUsed, months);
}

int InstallmentPlan::monthsLeft(double balance) const
{
    // While anything is owed at least one instalment remains, even after all months are used up,
    // so the rest of the debt still falls due.
    return balance <= 0 ? 0 : std::max(1, months - monthsPaid(balance));
}

double InstallmentPlan::monthlyDue(double balance) const
{
    if (balance <= 0)
        return 0;
    const int left = monthsLeft(balance);
    // The last instalment takes the exact balance, without rounding, so that nothing is left over.
    if (left <= 1)
        return balance;
    // With 4 instalments left, a balance of 1001 gives 251 after rounding up. The cap matters for
    // tiny balances: 0.5 over 3 would round up to 1, more than is owed.
    return std::min(balance, std::ceil(balance / left));
}

double InstallmentPlan::nextInstalment() const
{
    return monthlyDue(lastBalance > 0 ? lastBalance : anchorBalance);
}

double InstallmentPlan::monthlyAmount() const
{
    return months > 0 && anchorBalance > 0 ? std::ceil(anchorBalance / months) : 0;
}

// Pass the balance from before the payment, since the due figure is derived from it. With 250 due,
// a payment of 600 counts as 2 and one of 100 still as 1; a balance already at zero also gives 1.
int InstallmentPlan::instalmentsCoveredBy(double amount, double balance) const
{
    if (amount <= 0)
        return 0;
    const double due = monthlyDue(balance);
    return due > 0 ? std::max(1, int(std::floor(amount / due))) : 1;
}

QDateTime InstallmentPlan::nextDueAt() const
{
    // The period runs from the latest payment and not from a fixed schedule, so paying early or
    // late moves the next due time with it.
    return lastPaymentAt.value_or(startedAt).addSecs(instalmentPeriodSeconds);
}

bool InstallmentPlan::isDue(const QDateTime& now) const
{
    // A closed plan or one of 0 months, as read from a missing document, is never due; the due
    // moment itself already counts.
    return !closedAt && months > 0 && now >= nextDueAt();
}

int InstallmentPlan::currentMonth() const
{
    // After 2 of 6 instalments this gives 3, and after all 6 it stays at 6. A plan of 0 months
    // gives 0.
    return std::min(months, std::min(monthsUsed, months) + 1);
}

qint64 InstallmentPlan::daysLate(const QDateTime& now) const
{
    // Only full days count: 36 hours late gives 1, while 12 hours late and 12 hours early both
    // give 0. Use isDue to tell those two apart.
    return nextDueAt().msecsTo(now) / msecsPerDay; // truncates toward zero
}

} // namespace models
