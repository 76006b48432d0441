#pragma once

#include "models/patient.h"
#include "models/payment.h"
#include "models/queue_entry.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace services {

// The visit-fee payment of each visit from the queue, and the last visit a patient paid for. A visit's fee
// names its queue entry (queueEntryId). The day's first fee of a patient is the document paymentIdFor
// names, which stored days and other windows read; a later visit of the same day has its own document
// (entryFeeIdFor), so each visit's fee counts once and no visit's change touches another's fee.
class VisitFeeService {
public:
    explicit VisitFeeService(cloud::Database database);

    // "visitfee_" + the patient id with "/" replaced by "_" + "_" + the day key.
    static QString paymentIdFor(const QString& patientId, const QString& day);
    // The fee of a later visit of the day: paymentIdFor + "_" + the queue entry's id.
    static QString entryFeeIdFor(const QString& patientId, const QString& day, const QString& entryId);
    // Entry id -> its fee, among a day's payments and that day's entries. A fee that names no entry (written
    // when a day had one fee) goes to the patient's first entry of the day without a fee of its own.
    static QHash<QString, models::Payment> feesByEntry(
        const QList<models::Payment>& payments, const QList<models::QueueEntry>& entries);

    // The local midnight of the latest day of the patient's "visit" payments above 0; none for an empty id
    // or none found. Read errors reach the caller.
    QCoro::Task<std::optional<QDateTime>> lastChargedVisit(QString patientId) const;

    // The price of a paid visit of the patient: the patient's own visitPrice when set, else the clinic's. A
    // failed read reaches the caller rather than turning into a price of 0.
    QCoro::Task<double> visitPriceFor(QString patientId) const;

    // Writes the fee of a finished queue entry and answers whether it wrote. The fee belongs to the entry's
    // own day (today only for an entry without one) and is created only when the entry has none yet: a
    // completion after midnight, a replayed save or a second completion never makes another fee, a fee
    // corrected by hand stays as it was, and another visit's fee of the day is never touched. A pricing or patient read
    // that fails writes nothing, rather than a price of 0. Never fails: trouble is logged as "[visitFee] not recorded
    // for <entry id>: <error>".
    QCoro::Task<bool> recordForQueueEntry(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                          std::optional<models::Patient> patient = std::nullopt) const;
    // The same, for callers that must keep retrying what failed (the save journal): a failure is thrown
    // instead of logged. Answers false when there was nothing to write (the day already has its fee, or
    // the entry has no patient or no price), which counts as done.
    QCoro::Task<bool> _recordOrFail(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                    std::optional<models::Patient> patient = std::nullopt) const;

    // Makes the visit of a queue entry free or paid, for the desk and the workspace alike. Free stores a price
    // override of 0. Paid stores the patient's visit price (visitPriceFor) as a positive override, which also
    // clears the follow-up and free flags, so no older flag keeps the visit free; with no price above 0 the
    // override and both flags are cleared. The fee of the entry's day follows the new amount when there is
    // one; a completed entry without one gets it (a paid one only with a price above 0). One transaction
    // re-reads the entry and the fee. Only the entry's own fee follows: another visit's of the day stays. Errors reach
    // the caller (a missing entry fails with "not-found"). While the server is out of reach the entry's change alone is
    // kept; the fee follows once it has landed.
    QCoro::Task<void> setVisitFree(QString entryId, bool makeFree, QString collectorName, QString collectorUid) const;
    // The desk's price of a queue entry: the override (above 0 also clears the follow-up and free flags) and,
    // as for setVisitFree, the fee of its day.
    QCoro::Task<void> changePrice(QString entryId, double amount, QString collectorName, QString collectorUid) const;
    // Marks the entry as a follow-up (its price 0) or not (no price of its own); the fee as for setVisitFree,
    // a paid one at the patient's visit price.
    QCoro::Task<void> setFollowUp(QString entryId, bool on, QString collectorName, QString collectorUid) const;

    // Makes the existing fee of a completed entry's day agree with the entry's price as the server holds it
    // now (its override; 0 for a follow-up or free visit; the patient's price for a free fee of a visit made
    // paid again), in one transaction that re-reads both. A price change and a completion kept on two
    // computers during a cut land in either order; whichever lands last finds the two disagreeing. A
    // completed entry whose day has no fee yet gets it as recordForQueueEntry makes it, collected by whoever
    // is signed in (a completion kept where the price list was never read could not make it then).
    QCoro::Task<void> followPrice(QString entryId) const;
    // Runs followPrice for the queue entries that kept writes changed once they reached the server (see
    // KeptWritesFollower), all at once; ends when each has. Failures are logged as "[visitFee] not followed
    // for <entry id>: <error>".
    static QCoro::Task<void> followLandedQueueWrites(cloud::Database database, QStringList entryIds);

private:
    cloud::Database m_database;
};

} // namespace services
