/*
 * Builds report rows per doctor, per collector and per procedure from queue entries, treatments
 * and payments. The two doctor groupings first record which ids each name was seen with, then give
 * each record a key, add its figures under that key and turn the keys into rows. The name pass has
 * to be complete before the first key is asked for, or records of one doctor could end up under
 * two keys. Rows are gathered in a fixed order and then sorted stably, so ties keep that order.
 */
#include "services/reports/doctor_groupings.h"

#include "services/reports/report_figures.h"

#include <QSet>
#include <algorithm>
#include <optional>

namespace services::reports {

namespace doctor_groupings_detail {

// Names are compared without outer spaces and case, so " Ana " and "ana" are the same; a missing
// name becomes an empty string.
QString normalized(const std::optional<QString>& name)
{
    return name.value_or(QString()).trimmed().toLower();
}

QString trimmedText(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// Which ids each normalised name was seen with.
class NamesToIds {
public:
    // Records that lack either the id or the name teach nothing and are skipped. A repeated id is
    // stored once, because keyOfName goes by the number of different ids.
    void remember(const std::optional<QString>& id, const std::optional<QString>& name)
    {
        const QString trimmedId = trimmedText(id);
        const QString key = normalized(name);
        if (trimmedId.isEmpty() || key.isEmpty())
            return;
        QStringList& ids = m_ids[key];
        if (!ids.contains(trimmedId))
            ids.append(trimmedId);
    }
    // The key of a named record without an id.
    QString keyOfName(const QString& normalizedName) const
    {
        // The id is used only when the name points to exactly one. If "ana" was seen only with
        // "d7" the key is "d7"; if it was seen with "d7" and "d9", or with no id at all, the key
        // is the legacy prefix followed by "ana".
        const QStringList ids = m_ids.value(normalizedName);
        return ids.size() == 1 ? ids.first() : legacyDoctorPrefix + normalizedName;
    }

private:
    QHash<QString, QStringList> m_ids;
};

// Keys in the order first met, with a per-key record of figures.
template <class Figures>
class KeyedFigures {
public:
    // Creates the record on first use and notes the key's place in the order. The reference points
    // into the hash, so use it before calling at for another key, since an insertion may move the
    // records.
    Figures& at(const QString& key)
    {
        if (!m_figures.contains(key))
            m_order.append(key);
        return m_figures[key];
    }
    bool contains(const QString& key) const { return m_figures.contains(key); }
    const QList<QString>& order() const { return m_order; }
    // Returns a copy, and default figures for a key that was not met; unlike at, it adds nothing.
    Figures value(const QString& key) const { return m_figures.value(key); }

private:
    QList<QString> m_order;
    QHash<QString, Figures> m_figures;
};

// timed counts only the visits whose minutes were added, so it can be smaller than seen and is the
// divisor for the average.
struct DoctorFigures {
    qint64 minutes = 0;
    int timed = 0;
    int seen = 0;
    int noShows = 0;
    double revenue = 0;
};

// The work figures come from the completed treatments, collected from the payments, and the last
// two from the outstanding treatments, so a doctor can have some of them at zero.
struct CollectionFigures {
    int worked = 0;
    double workValue = 0;
    double collected = 0;
    int unpaid = 0;
    double outstanding = 0;
};

// Keys in the given order of groups: each group adds only the keys not yet listed.
QList<QString> keysInGroups(const QList<QList<QString>>& groups)
{
    // Repeats inside a group are dropped too, so callers may append a key once per record. The
    // groups a, b, a and b, c give a, b, c.
    QList<QString> keys;
    QSet<QString> listed;
    for (const QList<QString>& group : groups) {
        for (const QString& key : group) {
            if (!listed.contains(key)) {
                listed.insert(key);
                keys.append(key);
            }
        }
    }
    return keys;
}

} // namespace doctor_groupings_detail

namespace dgd = doctor_groupings_detail;

QList<DoctorStatsRow> groupDoctorStats(const QList<models::QueueEntry>& entries,
                                       const QList<models::Payment>& payments, const QString& fallbackLabel)
{
    dgd::NamesToIds names;
    for (const models::QueueEntry& entry : entries)
        names.remember(entry.doctorId, entry.doctorName);
    for (const models::Payment& payment : payments) {
        names.remember(payment.doctorId, payment.doctorName);
        for (const models::PaymentAllocation& allocation : payment.allocations)
            names.remember(allocation.doctorId, allocation.doctorName);
    }

    // The name is looked at first: a record without one goes to the unassigned key even if it has
    // an id. With a name, its own id wins, and keyOfName is asked only when the id is blank.
    const auto who = [&](const std::optional<QString>& id, const std::optional<QString>& name) {
        const QString key = dgd::normalized(name);
        if (key.isEmpty())
            return unassignedDoctorKey;
        const QString trimmedId = dgd::trimmedText(id);
        return trimmedId.isEmpty() ? names.keyOfName(key) : trimmedId;
    };
    QHash<QString, QString> labels;
    const auto label = [&](const QString& key, const std::optional<QString>& name) {
        const QString trimmedName = dgd::trimmedText(name);
        // Each record overwrites the label of its key, so the row shows the name as spelled in the
        // last record met.
        labels[key] = key == unassignedDoctorKey || trimmedName.isEmpty() ? fallbackLabel : trimmedName;
    };

    QList<QString> seenKeys, noShowKeys, revenueKeys;
    QHash<QString, dgd::DoctorFigures> figures;
    for (const models::QueueEntry& entry : entries) {
        const QString key = who(entry.doctorId, entry.doctorName);
        label(key, entry.doctorName);
        // Entries with other statuses also get a record here, but their key joins none of the
        // lists below, so they alone do not produce a row.
        dgd::DoctorFigures& f = figures[key];
        if (entry.status == models::QueueStatus::completed) {
            ++f.seen;
            seenKeys.append(key);
            if (entry.startedAt && entry.completedAt) {
                const qint64 minutes = _minutesBetween(*entry.startedAt, *entry.completedAt);
                // Visits outside 0 to 239 minutes still count as seen but stay out of the average.
                // Visits of 20, 30 and 400 minutes give 3 seen and 50 minutes over 2 timed visits.
                if (minutes >= 0 && minutes <= 239) {
                    f.minutes += minutes;
                    ++f.timed;
                }
            }
        } else if (entry.status == models::QueueStatus::noShow) {
            ++f.noShows;
            noShowKeys.append(key);
        }
    }
    for (const models::Payment& payment : payments) {
        if (payment.type == models::PaymentTypes::revisitFree)
            continue;
        // A split treatment payment is credited to the doctors of its allocations, and the
        // continue below keeps its full amount from being added on top. Other payments go whole to
        // the payment's own doctor.
        if (payment.isTreatment() && !payment.allocations.isEmpty()) {
            for (const models::PaymentAllocation& allocation : payment.allocations) {
                const QString key = who(allocation.doctorId, allocation.doctorName);
                label(key, allocation.doctorName);
                figures[key].revenue += allocation.amount;
                revenueKeys.append(key);
            }
            continue;
        }
        const QString key = who(payment.doctorId, payment.doctorName);
        label(key, payment.doctorName);
        figures[key].revenue += payment.amount;
        revenueKeys.append(key);
    }

    QList<DoctorStatsRow> rows;
    // Doctors with completed visits come first, then those with only no-shows, then those with
    // only revenue. The stable sort below keeps this order for rows equal in both seen and
    // revenue.
    for (const QString& key : dgd::keysInGroups({seenKeys, noShowKeys, revenueKeys})) {
        const dgd::DoctorFigures f = figures.value(key);
        DoctorStatsRow row;
        row.id = key;
        row.name = labels.value(key, fallbackLabel);
        row.seen = f.seen;
        row.noShows = f.noShows;
        row.revenue = f.revenue;
        row.avgConsult = roundedAverage(f.minutes, f.timed);
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const DoctorStatsRow& a, const DoctorStatsRow& b) {
        if (a.seen != b.seen)
            return a.seen > b.seen;
        return a.revenue > b.revenue;
    });
    return rows;
}

TreatmentsGrouping groupTreatmentCollections(const QList<models::Treatment>& completed,
                                             const QList<models::Treatment>& outstanding,
                                             const QList<models::Payment>& treatmentPayments,
                                             const QMap<QString, QString>& staffNames, const QString& fallbackLabel)
{
    dgd::NamesToIds names;
    for (const models::Treatment& t : completed)
        names.remember(t.doctorId, t.doctorName);
    for (const models::Treatment& t : outstanding)
        names.remember(t.doctorId, t.doctorName);
    for (const models::Payment& payment : treatmentPayments) {
        names.remember(payment.doctorId, payment.doctorName);
        for (const models::PaymentAllocation& allocation : payment.allocations)
            names.remember(allocation.doctorId, allocation.doctorName);
    }

    // Here the id is looked at first, unlike in groupDoctorStats: a record with an id but no name
    // keeps its doctor, and only one with neither is unassigned.
    const auto doctorKey = [&](const std::optional<QString>& id, const std::optional<QString>& name) {
        const QString trimmedId = dgd::trimmedText(id);
        if (!trimmedId.isEmpty())
            return trimmedId;
        const QString key = dgd::normalized(name);
        return key.isEmpty() ? unassignedDoctorKey : names.keyOfName(key);
    };
    QHash<QString, QString> labels;
    const auto labelDoctor = [&](const QString& key, const std::optional<QString>& name) {
        if (key == unassignedDoctorKey) {
            labels[key] = fallbackLabel;
            return;
        }
        const QString staff = staffNames.value(key).trimmed();
        const QString trimmedName = dgd::trimmedText(name);
        // The staff list's name for the key wins over the name written in the record, and the
        // fallback is used when both are blank.
        labels[key] = !staff.isEmpty() ? staff : !trimmedName.isEmpty() ? trimmedName : fallbackLabel;
    };

    QHash<QString, dgd::CollectionFigures> figures;
    QList<QString> workedKeys, collectedKeys, unpaidKeys;
    for (const models::Treatment& t : completed) {
        if (t.status != models::TreatmentStatus::completed)
            continue;
        const QString key = doctorKey(t.doctorId, t.doctorName);
        labelDoctor(key, t.doctorName);
        ++figures[key].worked;
        figures[key].workValue += t.netPrice();
        workedKeys.append(key);
    }
    for (const models::Treatment& t : outstanding) {
        // Only completed work with something left to pay counts as unpaid, whatever else the given
        // list holds.
        if (t.status != models::TreatmentStatus::completed || t.outstanding() <= 0)
            continue;
        const QString key = doctorKey(t.doctorId, t.doctorName);
        labelDoctor(key, t.doctorName);
        ++figures[key].unpaid;
        figures[key].outstanding += t.outstanding();
        unpaidKeys.append(key);
    }

    dgd::KeyedFigures<CollectorRow> collectors;
    for (const models::Payment& payment : treatmentPayments) {
        if (payment.allocations.isEmpty()) {
            const QString key = doctorKey(payment.doctorId, payment.doctorName);
            labelDoctor(key, payment.doctorName);
            figures[key].collected += payment.amount;
            collectedKeys.append(key);
        } else {
            for (const models::PaymentAllocation& allocation : payment.allocations) {
                const QString key = doctorKey(allocation.doctorId, allocation.doctorName);
                labelDoctor(key, allocation.doctorName);
                figures[key].collected += allocation.amount;
                collectedKeys.append(key);
            }
        }
        const QString createdBy = payment.createdBy.trimmed();
        // The collector is credited once per payment with its full amount, however it is split. A
        // payment of 100 allocated as 60 and 40 gives two doctors 60 and 40, but its collector 1
        // payment and 100.
        CollectorRow& collector = collectors.at(createdBy.isEmpty() ? unknownCollectorKey : createdBy);
        ++collector.payments;
        collector.collected += payment.amount;
    }

    TreatmentsGrouping grouping;
    for (const QString& key : dgd::keysInGroups({workedKeys, collectedKeys, unpaidKeys})) {
        const dgd::CollectionFigures f = figures.value(key);
        DoctorCollectionRow row;
        row.id = key;
        row.name = labels.value(key, fallbackLabel);
        row.worked = f.worked;
        row.workValue = f.workValue;
        row.collected = f.collected;
        row.unpaid = f.unpaid;
        row.outstanding = f.outstanding;
        grouping.doctors.append(row);
    }
    std::stable_sort(grouping.doctors.begin(), grouping.doctors.end(),
                     [](const DoctorCollectionRow& a, const DoctorCollectionRow& b) {
                         if (a.worked != b.worked)
                             return a.worked > b.worked;
                         return a.collected > b.collected;
                     });

    for (const QString& key : collectors.order()) {
        // The stored record holds only figures; id and name are filled in on this copy.
        CollectorRow row = collectors.value(key);
        row.id = key;
        if (key == unknownCollectorKey) {
            row.name = QStringLiteral("—");
        } else if (const QString staff = staffNames.value(key).trimmed(); !staff.isEmpty()) {
            row.name = staff;
        } else {
            row.name = key;
            // Without a staff name, the first payment of this collector that carries a collector
            // name supplies it; if none does, the key itself is shown.
            for (const models::Payment& payment : treatmentPayments) {
                const QString collectorName = dgd::trimmedText(payment.collectorName);
                if (payment.createdBy.trimmed() == key && !collectorName.isEmpty()) {
                    row.name = collectorName;
                    break;
                }
            }
        }
        grouping.collectors.append(row);
    }
    std::stable_sort(grouping.collectors.begin(), grouping.collectors.end(),
                     [](const CollectorRow& a, const CollectorRow& b) { return a.collected > b.collected; });
    return grouping;
}

// The code decides when there is one, and the name only when the code is blank: " D12 " gives
// "code:d12". The prefixes keep a code and a name with the same text in separate rows.
QString procedureKey(const QString& code, const QString& name)
{
    const QString c = code.trimmed().toLower();
    if (!c.isEmpty())
        return QStringLiteral("code:") + c;
    const QString n = name.trimmed().toLower();
    if (!n.isEmpty())
        return QStringLiteral("name:") + n;
    return unknownProcedureKey;
}

QList<ProcedureRow> groupProcedureCollections(const QList<models::Treatment>& completed,
                                              const QList<models::Payment>& treatmentPayments,
                                              const QHash<TreatmentKey, models::Treatment>& procedures,
                                              const QString& fallbackLabel)
{
    QHash<QString, QString> labels;
    const auto rememberLabel = [&](const QString& key, const QString& code, const QString& name) {
        const QString trimmedName = name.trimmed();
        const QString trimmedCode = code.trimmed();
        const QString candidate = !trimmedName.isEmpty() ? trimmedName
                                  : !trimmedCode.isEmpty() ? trimmedCode
                                                           : fallbackLabel;
        const auto it = labels.constFind(key);
        // The first record of a key names its row and later spellings do not replace it, unless
        // the label so far is the fallback text.
        if (it == labels.constEnd() || *it == fallbackLabel)
            labels[key] = candidate;
    };

    dgd::KeyedFigures<ProcedureRow> rows;
    for (const models::Treatment& t : completed) {
        if (t.status != models::TreatmentStatus::completed)
            continue;
        const QString key = procedureKey(t.procedureCode, t.procedureName);
        rememberLabel(key, t.procedureCode, t.procedureName);
        ++rows.at(key).count;
    }
    const auto addMoney = [&](const QString& code, const QString& name, double amount) {
        // Amounts of 0 or less are dropped before a row is touched, so they neither create a
        // procedure row nor lower its total.
        if (amount <= 0)
            return;
        const QString key = procedureKey(code, name);
        rememberLabel(key, code, name);
        rows.at(key).collected += amount;
    };
    for (const models::Payment& payment : treatmentPayments) {
        if (payment.allocations.isEmpty()) {
            const QString id = payment.treatmentId.value_or(QString()).trimmed();
            // Treatments are looked up by patient and treatment id together. A payment without
            // allocations whose treatment is not found is added with blank code and name, which
            // puts it under the unknown procedure key.
            const auto found = id.isEmpty() ? procedures.constEnd() : procedures.constFind({payment.patientId, id});
            const bool known = found != procedures.constEnd();
            addMoney(known ? found->procedureCode : QString(), known ? found->procedureName : QString(),
                     payment.amount);
            continue;
        }
        for (const models::PaymentAllocation& allocation : payment.allocations) {
            const auto found = procedures.constFind({payment.patientId, allocation.treatmentId});
            const bool known = found != procedures.constEnd();
            QString code = dgd::trimmedText(allocation.procedureCode);
            QString name = dgd::trimmedText(allocation.procedureName);
            // The allocation's own text wins, and the treatment fills in only what is blank, field
            // by field. Filling in the code matters because procedureKey prefers it: with the name
            // alone the money would land in a "name:" row beside the "code:" row that holds the
            // count.
            if (code.isEmpty() && known)
                code = found->procedureCode;
            if (name.isEmpty() && known)
                name = found->procedureName;
            addMoney(code, name, allocation.amount);
        }
    }

    QList<ProcedureRow> result;
    for (const QString& key : rows.order()) {
        ProcedureRow row = rows.value(key);
        row.key = key;
        row.name = labels.value(key, fallbackLabel);
        result.append(row);
    }
    // Procedures with money but no completed treatment have a count of 0 and so come after every
    // counted one. Equal counts are ordered by money collected, then by name without regard to
    // case.
    std::stable_sort(result.begin(), result.end(), [](const ProcedureRow& a, const ProcedureRow& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.collected != b.collected)
            return a.collected > b.collected;
        return a.name.toLower() < b.name.toLower();
    });
    return result;
}

} // namespace services::reports
