#pragma once

#include "models/patient.h"
#include "models/queue_entry.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

namespace services {

// The one visit-fee payment per patient and day, and the last visit a patient paid for.
class VisitFeeService {
public:
    explicit VisitFeeService(cloud::Database database);

    // "visitfee_" + the patient id with "/" replaced by "_" + "_" + the day key.
    static QString paymentIdFor(const QString& patientId, const QString& day);

    // The local midnight of the latest day of the patient's "visit" payments above 0; none for an empty id
    // or none found. Read errors reach the caller.
    QCoro::Task<std::optional<QDateTime>> lastChargedVisit(QString patientId) const;

    // The price of a paid visit of the patient: the patient's own visitPrice when set, else the clinic's. A
    // failed read reaches the caller rather than turning into a price of 0.
    QCoro::Task<double> visitPriceFor(QString patientId) const;

    // Writes the fee of a finished queue entry and answers whether it wrote. The fee belongs to the entry's
    // own day (today only for an entry without one) and is created only when that day has none yet: a
    // completion after midnight, a replayed save or a second completion never makes another fee, and a fee
    // corrected by hand stays as it was. A pricing or patient read that fails writes nothing, rather than a
    // price of 0. Never fails: trouble is logged as "[visitFee] not recorded for <entry id>: <error>".
    QCoro::Task<bool> recordForQueueEntry(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                          std::optional<models::Patient> patient = std::nullopt) const;
    // The same, for callers that must keep retrying what failed (the save journal): a failure is thrown
    // instead of logged. Answers false when there was nothing to write (the day already has its fee, or
    // the entry has no patient or no price), which counts as done.
    QCoro::Task<bool> _recordOrFail(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                    std::optional<models::Patient> patient = std::nullopt) const;

private:
    cloud::Database m_database;
};

} // namespace services
