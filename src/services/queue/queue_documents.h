#pragma once
// Names and reads shared by the files of the queue service.

#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/transaction.h"
#include "platform/cloud/value.h"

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
// On the day's guard: the kept adds a settle took off for an entry of the same patient that landed after
// them, by entry id, each {entryId, patientName, date, addedBy}; the adding computer reads it there, as
// nothing else tells it.
inline const QString kGaveWay = QStringLiteral("gaveWay");

cloud::Query dayQuery(const cloud::Database& db, const QString& day);
models::QueueEntry entryOf(const cloud::DocumentSnapshot& doc);
QList<models::QueueEntry> entriesOf(const cloud::QuerySnapshot& snapshot);
// Writes the day's guard inside a transaction that read it, merged so that what later stamps leave out
// (kGaveWay) stays; extra holds more fields to merge in.
void stampDayGuard(cloud::Transaction& transaction, const cloud::DocumentRef& guard, const QString& day,
    const cloud::ValueMap& extra = {});
// The day's entries of every stage and status, by position.
QCoro::Task<QList<models::QueueEntry>> readDay(cloud::Database db, QString day);
// Throws std::invalid_argument unless the text is a real "yyyy-MM-dd" day.
void checkDayKey(const QString& day);

} // namespace services::queue_detail
