#pragma once
// Names and reads shared by the files of the queue service.

#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "platform/cloud/query_snapshot.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace services::queue_detail {

inline const QString kQueue = QStringLiteral("queue");
inline const QString kPublicSchedule = QStringLiteral("public_schedule");
// One document per day that every add and move to that day writes inside its transaction: two desks
// adding at the same moment conflict on it, and the later one runs again and sees the first one's entry.
// The patient portal never reads it.
inline const QString kDayGuards = QStringLiteral("queue_day_guards");
inline const QString kDate = QStringLiteral("date");
inline const QString kStage = QStringLiteral("stage");
inline const QString kStatus = QStringLiteral("status");
inline const QString kPosition = QStringLiteral("position");
inline const QString kAddedAt = QStringLiteral("addedAt");
inline const QString kStartedAt = QStringLiteral("startedAt");
inline const QString kCompletedAt = QStringLiteral("completedAt");
// On an add kept while the server was out of reach: the ids of the patient's entries of that day the adding
// computer knew of.
inline const QString kKeptAddSeen = QStringLiteral("keptAddSeen");

cloud::Query dayQuery(const cloud::Database& db, const QString& day);
models::QueueEntry entryOf(const cloud::DocumentSnapshot& doc);
QList<models::QueueEntry> entriesOf(const cloud::QuerySnapshot& snapshot);
// The day's entries of every stage and status, by position.
QCoro::Task<QList<models::QueueEntry>> readDay(cloud::Database db, QString day);
// Throws std::invalid_argument unless the text is a real "yyyy-MM-dd" day.
void checkDayKey(const QString& day);

} // namespace services::queue_detail
