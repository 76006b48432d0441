#pragma once

#include "platform/cloud/value.h"
#include "support/bench_support.h"

#include <QString>
#include <QStringList>

// The documents of a busy clinic as the desk and the doctors write them, shared by the load test's
// populating step and its client processes.
namespace pgload {

// The collections and counter documents.
inline const QString patientsCollection = QStringLiteral("patients");
inline const QString queueCollection = QStringLiteral("queue");
inline const QString visitsCollection = QStringLiteral("visits");
inline const QString paymentsCollection = QStringLiteral("payments");

QString dayKey(int daysAgo);                  // "2026-12-14" for 0 on that date
QString queueCounterPath(const QString& day); // next position of the day's queue
QString paidCounterPath(const QString& day);  // count and amount of the day's payments
QString patientPath(int index);               // patients/p0000042

QString patientName(int index);
cloud::ValueMap patientDocument(int index, const QString& name);

inline const QString statusWaiting = QStringLiteral("waiting");
inline const QString statusInProgress = QStringLiteral("in_progress");
inline const QString statusDone = QStringLiteral("done");

// The benchmark's own staff member (the first administrator of its project).
inline const QString benchEmail = QStringLiteral("load@orvane.test");
inline const QString benchPassword = QStringLiteral("load-bench-password");

using bench::loadAverage;

} // namespace pgload
