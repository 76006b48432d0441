#pragma once

#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace services {

struct QueueTodayStreamOptions {
    // Starts a recount of today's public counters (not waited for) when the stream is made.
    bool syncPublicCounts = true;
};

// Changes of the public day counters; zero leaves a counter untouched.
struct QueuePublicCountDeltas {
    int queue = 0;
    int registration = 0;
    int pending = 0;
};

// The clinic's reception queue: one `queue` document per patient per day and, written with the same
// batches, the day's public counters in `public_schedule/{day}` that the patient portal reads. Instances
// are cheap and hold only the database handle; every operation keeps its own copy of it, so an instance
// may be destroyed while one of its operations still runs. Failures of the database reach the caller
// unless an operation says otherwise.
class QueueService {
public:
    using QueueStream = cloud::LiveStream<QList<models::QueueEntry>>;

    using TodayStreamOptions = QueueTodayStreamOptions;
    using PublicCountDeltas = QueuePublicCountDeltas;

    explicit QueueService(cloud::Database database);

    // Sets the status with its time stamp ("in_progress": startedAt, "completed": completedAt) and moves the
    // counter of the entry's stage on its stored day when the entry starts or stops being counted. A missing
    // entry is left alone without an error.
    QCoro::Task<void> updateStatus(QString entryId, QString status) const;

    QCoro::Task<std::optional<models::QueueEntry>> getEntry(QString entryId) const;
    // The day's entries of every stage and status, by position.
    QCoro::Task<QList<models::QueueEntry>> getQueueForDate(QString day) const;
    QCoro::Task<QList<models::QueueEntry>> getTodayQueue() const;
    // Entries of stage "queue" whose day lies between the two day keys (both included), in database order.
    QCoro::Task<QList<models::QueueEntry>> getEntriesForRange(QString fromDay, QString toDay) const;

    // Live lists of one day's entries, a new list by position on every snapshot.
    QueueStream getQueueStreamForDate(const QString& day) const;
    // Today is fixed when this is called: a stream opened before midnight keeps following that day.
    QueueStream getTodayQueueStream(TodayStreamOptions options = {}) const;

    // Single updates of one entry; a missing entry fails with "not-found".
    // A price above 0 also clears followUp and freeVisit; none clears the override.
    QCoro::Task<void> setPriceOverride(QString entryId, std::optional<double> price) const;
    // On stores a price override of 0; off clears it.
    QCoro::Task<void> setFollowUp(QString entryId, bool on) const;
    QCoro::Task<void> setDoctor(QString entryId, std::optional<QString> doctorId,
                                std::optional<QString> doctorName) const;
    QCoro::Task<void> setAppointmentTime(QString entryId, std::optional<QString> time) const;

    // Writes the day's counters from scratch (counted entries by stage, pending reservation requests).
    // Never fails: any trouble leaves the counters as they were.
    QCoro::Task<void> syncPublicQueueCounts(QString day) const;

    // Adds to the caller's batch at most one merge write of the day's public counters.
    void _changePublicCounts(cloud::WriteBatch& batch, const QString& day, PublicCountDeltas deltas) const;

    // Positions are per day and stage and never renumbered.
    // The largest position of the stage, whatever the status, plus 1; 1 for an empty stage.
    static int _nextPositionIn(const QList<models::QueueEntry>& entries, const QString& stage);
    static std::optional<int> _firstWaitingPosition(const QList<models::QueueEntry>& entries, const QString& stage);
    // Entry id -> new position when a new entry takes the first waiting place: each waiting entry moves to
    // the next waiting entry's position, the last one to the end.
    static QMap<QString, int> _shiftDownForNewFirst(const QList<models::QueueEntry>& entries,
                                                     const QString& stage);

    static bool _isPubliclyCounted(const QString& status);
    static QString _todayStr(); // the local day key of today (utils::Clock)

private:
    cloud::Database m_database;
};

} // namespace services
