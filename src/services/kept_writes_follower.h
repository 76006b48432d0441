#pragma once

#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "services/queue/queue_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace services {

// A portal login made after a cut (password only for an account created now; an existing one keeps its own).
struct MadePortalLogin {
    QString patientId;
    QString fullName;
    QString phone;
    std::optional<QString> password;
};

// What a window does once writes it kept during a cut have reached the clinic's server, told by the paths
// of the documents they wrote: the day's fee follows landed queue changes, a patient added to the same
// day on two computers keeps the entry that landed first, and portal logins left pending are made. The
// database has one landing handler; this installs it. Process-wide (each window is its own process), and
// tells the window what it changed through its signals.
class KeptWritesFollower : public QObject {
    Q_OBJECT
public:
    static KeptWritesFollower& instance();
    // Each window that sends kept writes calls this once for its clinic database, before signing in.
    static void follow(cloud::Database database);
    // The same lists as the given stream of the day (the window's own follower of today's queue): an add this
    // window kept during a cut that leaves the list is looked up on the day's guard, and one that another
    // computer's settle took off (its entry of the patient landed later) is told through queueAddGaveWay.
    static QueueService::QueueStream tellingKeptAddsTakenOff(
        cloud::Database database, const QueueService::QueueStream& day);
    // Whether work that landed writes started (following the day's fee, settling adds, making portal logins,
    // looking up an add taken off) is still under way: all it tells or writes of them comes before that work
    // ends.
    bool hasWorkUnderWay() const;

signals:
    // An entry added here during a cut was taken off: the patient was already counted that day, or another
    // computer's entry of the patient went on during the cut and landed later.
    void queueAddGaveWay(const models::QueueEntry& entry);
    // The portal logins left pending that were made once the writes kept during a cut landed, told together.
    void portalLoginsMade(const QList<services::MadePortalLogin>& logins);
    // The clinic's server answers again after a cut and the writes kept meanwhile were sent: work kept
    // elsewhere than in the database's writes (the visit-save journal) can be finished now.
    void serverReachedAgain();

private:
    KeptWritesFollower() = default;
    ~KeptWritesFollower() override;
};

} // namespace services
