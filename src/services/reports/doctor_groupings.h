#pragma once
// Work and money attributed to people: per doctor, per collecting user and per procedure. Records carry a
// doctor id, a name or both (older ones only a name), so each grouping first learns which names belong to
// which ids and then files every record under one doctor key:
//   a trimmed doctor id; "__unassigned__" for a record naming no doctor; "legacy:" + the lower-cased name
//   for a name that maps to no single id.

#include "models/payment.h"
#include "models/queue_entry.h"
#include "models/treatment.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

namespace services::reports {

inline const QString unassignedDoctorKey = QStringLiteral("__unassigned__");
inline const QString legacyDoctorPrefix = QStringLiteral("legacy:");
inline const QString unknownCollectorKey = QStringLiteral("__unknown__");
inline const QString unknownProcedureKey = QStringLiteral("__unknown_procedure__");

struct DoctorStatsRow {
    int avgConsult = 0;
    QString id;
    QString name;
    int noShows = 0;
    double revenue = 0;
    int seen = 0;
};

struct CollectorRow {
    double collected = 0;
    QString id;
    QString name;
    int payments = 0;
};

struct DoctorCollectionRow {
    double collected = 0;
    QString id;
    QString name;
    double outstanding = 0;
    int unpaid = 0;
    double workValue = 0;
    int worked = 0;
};

struct ProcedureRow {
    double collected = 0;
    int count = 0;
    QString key;
    QString name;
};

struct TreatmentsGrouping {
    QList<CollectorRow> collectors;
    QList<DoctorCollectionRow> doctors;
};

using TreatmentKey = std::pair<QString, QString>; // (patient id, procedure id)

// Doctors report: the name decides first (a record with a blank name is unassigned even with an id).
// Consultations of 240 minutes or more count as seen but not towards the average.
QList<DoctorStatsRow> groupDoctorStats(const QList<models::QueueEntry>& entries,
                                       const QList<models::Payment>& payments, const QString& fallbackLabel);

// Treatments report: the id decides first. `staffNames` maps user ids to shown names.
TreatmentsGrouping groupTreatmentCollections(const QList<models::Treatment>& completed,
                                             const QList<models::Treatment>& outstanding,
                                             const QList<models::Payment>& treatmentPayments,
                                             const QMap<QString, QString>& staffNames, const QString& fallbackLabel);

// "code:" + lower-cased code, else "name:" + lower-cased name, else the unknown-procedure key.
QString procedureKey(const QString& code, const QString& name);

QList<ProcedureRow> groupProcedureCollections(const QList<models::Treatment>& completed,
                                              const QList<models::Payment>& treatmentPayments,
                                              const QHash<TreatmentKey, models::Treatment>& procedures,
                                              const QString& fallbackLabel);

} // namespace services::reports
