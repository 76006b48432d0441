#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace models {

// Status and stage words of a queue entry (plain texts).
namespace QueueStatus {
inline const QString waiting = QStringLiteral("waiting");
inline const QString inProgress = QStringLiteral("in_progress");
inline const QString completed = QStringLiteral("completed");
inline const QString noShow = QStringLiteral("no_show");
inline const QString dismissed = QStringLiteral("dismissed");
} // namespace QueueStatus

namespace QueueStage {
inline const QString queue = QStringLiteral("queue");
inline const QString registration = QStringLiteral("registration");
} // namespace QueueStage

// Visit types by which a queued visit is labelled.
namespace VisitTypes {
inline const QString followup = QStringLiteral("followup");
inline const QString free = QStringLiteral("free");
inline const QString visit = QStringLiteral("visit");
} // namespace VisitTypes

// One patient's place in one day's reception queue (a document of `queue`).
struct QueueEntry {
    QString id;
    std::optional<QString> patientId; // none for a walk-in without a patient record
    QString patientName;
    QString phone;
    int position = 0; // order within the day's list of its stage
    QString status = QueueStatus::waiting;
    QDateTime addedAt;
    QString addedBy;
    QString date; // day key
    QString ticketNumber; // shown to the patient
    // Set by the queue service on status changes and carry-overs; never written by toMap.
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> patientNumber;
    QString stage = QueueStage::queue;
    std::optional<QString> movedFrom; // day key the entry was first carried over from
    bool freeVisit = false;
    std::optional<double> priceOverride; // a price for this entry alone
    std::optional<QString> doctorId;
    std::optional<QString> doctorName;
    std::optional<QString> appointmentTime;
    bool followUp = false;

    static QueueEntry fromFirestore(const QString& id, const ValueMap& data);
    // Create stamps addedAt with the server time; Rewrite leaves it out.
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    bool isWaiting() const { return status == QueueStatus::waiting; }
    bool isInProgress() const { return status == QueueStatus::inProgress; }
    bool isDismissed() const { return status == QueueStatus::dismissed; }
    bool isQueue() const { return stage == QueueStage::queue; }
    bool isRegistration() const { return stage == QueueStage::registration; }
    bool isUnassigned() const;
    bool belongsToDoctor(const QString& doctorId) const;
    QString visitType() const; // VisitTypes
};

// The entries by finishing time (completedAt, else addedAt), newest first; the input is left as it is.
QList<QueueEntry> newestFinishedFirst(const QList<QueueEntry>& entries);

} // namespace models
