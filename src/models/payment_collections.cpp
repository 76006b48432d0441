/*
 * Turns a list of payments into the figures of a collections table: overall totals, one row per
 * patient and the order of the procedure columns. A payment's source decides which total it feeds,
 * and its patient key decides which row it joins. groupPatientCollections splits the list by key
 * and runs sumCollections on each group, so rows and overall totals follow the same rules;
 * procedureColumns then works from those rows. No state is kept between calls.
 */
#include "models/payment_collections.h"

#include "l10n/app_strings.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace models {

namespace {

// Allocations that do not add up to the payment leave a rest; below half a cent it is rounding noise.
constexpr double restTolerance = 0.005;

// Blank counts as missing at both steps: a name of two spaces with the code "D12" gives "D12", and
// with a blank code too the unnamed label.
QString allocationLabel(const PaymentAllocation& a)
{
    const QString name = a.procedureName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString code = a.procedureCode.value_or(QString()).trimmed();
    return code.isEmpty() ? unnamedProcedureLabel : code;
}

// Keeps the sum over the labels equal to the payment, apart from the tolerance. A payment of 100
// with shares of 60 and 30 puts the remaining 10 under the unnamed label; without allocations the
// whole 100 goes there. Shares of 60 and 50 give a rest of -10, which is added as a negative
// amount.
void spreadOverProcedures(const Payment& p, QMap<QString, double>& byProcedure)
{
    double allocated = 0;
    for (const PaymentAllocation& a : p.allocations) {
        byProcedure[allocationLabel(a)] += a.amount;
        allocated += a.amount;
    }
    const double rest = p.amount - allocated;
    if (std::fabs(rest) > restTolerance)
        byProcedure[unnamedProcedureLabel] += rest;
}

} // namespace

std::optional<QString> paymentDoctorName(const Payment& payment)
{
    if (!payment.doctorName)
        return std::nullopt;
    const QString name = payment.doctorName->trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Doctors are told apart by trimmed name, not by doctorId: two with the same name count as one,
// and a payment without a name adds nothing.
int distinctEarningDoctors(const QList<Payment>& payments)
{
    QSet<QString> names;
    for (const Payment& p : payments) {
        if (const auto name = paymentDoctorName(p))
            names.insert(*name);
    }
    return int(names.size());
}

QString sourceKeyLabel(const l10n::AppStrings& strings, const QString& sourceKey)
{
    if (sourceKey == PaymentTypes::revisitFree)
        return strings.freeRevisit();
    if (sourceKey == PaymentTypes::treatment)
        return strings.procedure();
    if (sourceKey == PaymentTypes::sale)
        return strings.invoice();
    return strings.visitLabel();
}

QString paymentSourceLabel(const l10n::AppStrings& strings, const Payment& payment)
{
    return sourceKeyLabel(strings, payment.source());
}

// The prefixes keep an id from meeting a name with the same text. A payment with an id never
// shares a key with one that has only a name, even when the names agree.
QString patientCollectionKey(const Payment& payment)
{
    const QString id = payment.patientId.trimmed();
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    const QString name = payment.patientName.trimmed().toLower();
    if (!name.isEmpty())
        return QStringLiteral("name:") + name;
    return unknownPatientKey;
}

CollectionTotals sumCollections(const QList<Payment>& payments)
{
    CollectionTotals t;
    QSet<QString> patients;
    for (const Payment& p : payments) {
        patients.insert(patientCollectionKey(p));
        ++t.payments;
        const QString source = p.source();
        // A free visit raises the count only; an amount stored on it reaches no sum.
        if (source == PaymentTypes::revisitFree) {
            ++t.freeVisits;
        } else if (source == PaymentTypes::treatment) {
            t.procedures += p.amount;
            spreadOverProcedures(p, t.byProcedure);
        } else if (source == PaymentTypes::sale) {
            t.invoices += p.amount;
        } else {
            t.visits += p.amount;
        }
    }
    t.total = t.visits + t.procedures + t.invoices;
    t.patients = int(patients.size());
    return t;
}

QList<PatientCollections> groupPatientCollections(const QList<Payment>& payments, const QString& fallbackName)
{
    // The hash has no order of its own, so the keys are kept in order of first appearance. With
    // the stable sort below, rows that tie on everything come out the same way each time.
    QStringList keys;
    QHash<QString, QList<Payment>> groups;
    for (const Payment& p : payments) {
        const QString key = patientCollectionKey(p);
        if (!groups.contains(key))
            keys << key;
        groups[key] << p;
    }
    QList<PatientCollections> rows;
    for (const QString& key : keys) {
        const QList<Payment>& group = groups.value(key);
        const CollectionTotals t = sumCollections(group);
        PatientCollections row;
        row.byProcedure = t.byProcedure;
        row.freeVisits = t.freeVisits;
        row.invoices = t.invoices;
        row.key = key;
        row.name = fallbackName;
        // The first payment in the group with a usable name decides; the fallback stays only when
        // all are blank.
        for (const Payment& p : group) {
            if (!p.patientName.trimmed().isEmpty()) {
                row.name = p.patientName.trimmed();
                break;
            }
        }
        row.payments = t.payments;
        row.procedures = t.procedures;
        row.total = t.total;
        row.visits = t.visits;
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PatientCollections& a, const PatientCollections& b) {
        if (a.total != b.total)
            return a.total > b.total;
        if (a.payments != b.payments)
            return a.payments > b.payments;
        return a.name.compare(b.name) < 0;
    });
    return rows;
}

QStringList procedureColumns(const QList<PatientCollections>& rows)
{
    QMap<QString, double> sums;
    for (const PatientCollections& row : rows) {
        for (auto it = row.byProcedure.cbegin(); it != row.byProcedure.cend(); ++it)
            sums[it.key()] += it.value();
    }
    QStringList labels = sums.keys();
    std::stable_sort(labels.begin(), labels.end(), [&](const QString& a, const QString& b) {
        if (sums.value(a) != sums.value(b))
            return sums.value(a) > sums.value(b);
        // Reached on equal sums. When exactly one of the two is the unnamed label, the other goes
        // first, whatever the alphabet says.
        if ((a == unnamedProcedureLabel) != (b == unnamedProcedureLabel))
            return b == unnamedProcedureLabel;
        return a.compare(b) < 0;
    });
    return labels;
}

} // namespace models
