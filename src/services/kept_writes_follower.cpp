#include "services/kept_writes_follower.h"

#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/patient_account_service.h"
#include "services/queue/queue_service.h"

#include <QDebug>
#include <QHash>
#include <memory>

namespace services {
namespace kept_writes_detail {

int workUnderWay = 0;

// Counts a piece of the follower's work for as long as it runs.
struct UnderWay {
    UnderWay() { ++workUnderWay; }
    ~UnderWay() { --workUnderWay; }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
};

// Ids of the documents of one collection among landed paths, each once.
QStringList landedIds(const QStringList& paths, const QString& collection)
{
    QStringList ids;
    for (const QString& path : paths) {
        const QStringList segments = path.split(QLatin1Char('/'));
        if (segments.size() == 2 && segments.first() == collection && !ids.contains(segments.last()))
            ids.append(segments.last());
    }
    return ids;
}

QCoro::Task<void> followFees(cloud::Database db, QStringList entryIds)
{
    const UnderWay running;
    co_await VisitFeeService::followLandedQueueWrites(db, entryIds);
}

QCoro::Task<void> settleQueueAdds(cloud::Database db, QStringList entryIds)
{
    const UnderWay running;
    const QueueService queue(db);
    const QList<models::QueueEntry> gaveWay = co_await queue.settleLandedAdds(entryIds);
    for (const models::QueueEntry& entry : gaveWay)
        emit KeptWritesFollower::instance().queueAddGaveWay(entry);
}

QCoro::Task<void> tellIfTakenOff(cloud::Database db, QString entryId, QString day)
{
    const UnderWay running;
    try {
        const std::optional<models::QueueEntry> takenOff = co_await QueueService(db).keptAddTakenOff(entryId, day);
        if (takenOff)
            emit KeptWritesFollower::instance().queueAddGaveWay(*takenOff);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue] kept add not looked up for ") + entryId + QStringLiteral(": ")
                + failureText(std::current_exception());
    }
}

// Made one after another without waiting for anyone: the desk is told once, when all of them are done.
QCoro::Task<void> makePortalLogins(cloud::Database db, QStringList patientIds)
{
    const UnderWay running;
    const PatientAccountService accounts(db);
    QList<MadePortalLogin> made;
    for (const QString& id : std::as_const(patientIds)) {
        try {
            const std::optional<PendingPortalLogin> login = co_await accounts.makePendingLogin(id);
            if (login)
                made.append(MadePortalLogin{id, login->fullName, login->phone, login->result.password});
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[portal] pending login not made for ") + id + QStringLiteral(": ")
                    + failureText(std::current_exception());
        }
    }
    if (!made.isEmpty())
        emit KeptWritesFollower::instance().portalLoginsMade(made);
}

} // namespace kept_writes_detail

KeptWritesFollower::~KeptWritesFollower() = default;

KeptWritesFollower& KeptWritesFollower::instance()
{
    static KeptWritesFollower follower;
    return follower;
}

bool KeptWritesFollower::hasWorkUnderWay() const
{
    return kept_writes_detail::workUnderWay > 0;
}

QueueService::QueueStream KeptWritesFollower::tellingKeptAddsTakenOff(
    cloud::Database database, const QueueService::QueueStream& day)
{
    using Sink = QueueService::QueueStream::Sink;
    return QueueService::QueueStream([database, day](Sink sink) -> std::unique_ptr<QObject> {
        // The adds kept here that the last list held, with their day.
        auto shown = std::make_shared<QHash<QString, QString>>();
        auto onList = [database, shown, onValue = sink.onValue](const QList<models::QueueEntry>& entries) {
            QHash<QString, QString> now;
            for (const models::QueueEntry& e : entries) {
                if (QueueService::_keptHere(e.id))
                    now.insert(e.id, e.date);
            }
            for (auto it = shown->cbegin(); it != shown->cend(); ++it) {
                if (!now.contains(it.key()))
                    kept_writes_detail::tellIfTakenOff(database, it.key(), it.value()); // runs on by itself
            }
            *shown = std::move(now);
            onValue(entries);
        };
        return day.listen(std::move(onList), sink.onError, sink.onDone);
    });
}

void KeptWritesFollower::follow(cloud::Database database)
{
    // Weak: the handler is kept by the database's own client.
    const std::weak_ptr<cloud::DatabaseCore> weak = database.core();
    database.onQueuedWritesLanded([weak](const QStringList& paths) {
        const std::shared_ptr<cloud::DatabaseCore> core = weak.lock();
        if (!core)
            return;
        const cloud::Database db(core);
        const QStringList entries = kept_writes_detail::landedIds(paths, QStringLiteral("queue"));
        if (!entries.isEmpty()) {
            kept_writes_detail::followFees(db, entries); // runs on by itself
            kept_writes_detail::settleQueueAdds(db, entries); // runs on by itself
        }
        const QStringList patients = kept_writes_detail::landedIds(paths, models::PatientKeys::collection);
        if (!patients.isEmpty())
            kept_writes_detail::makePortalLogins(db, patients); // runs on by itself
    });
    // Held by the same client: a window's next clinic database brings its own.
    database.onServerReachedAgain([] { emit instance().serverReachedAgain(); });
}

} // namespace services
