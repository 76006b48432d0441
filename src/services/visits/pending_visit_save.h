#pragma once
// One visit save as the local journal keeps it until every cloud step of the save is done: what to write,
// for which clinic, patient and queue entry, and on which day the save started.

#include "models/visit.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace services {

// A journal file that cannot be read as a save (not JSON, not an object, a value of the wrong kind).
class PendingSaveUnreadable : public std::runtime_error {
public:
    explicit PendingSaveUnreadable(const QString& why)
        : std::runtime_error(why.toStdString())
    {
    }
};

// The follow-up booking a save carries.
struct PendingFollowUp {
    QString date; // "yyyy-MM-dd"
    QString title;
    std::optional<QString> patientName;
    std::optional<QString> patientPhone;

    cloud::ValueMap toMap() const;
    // Nothing unless a map whose "date" is a non-empty text; a text key of another kind throws.
    static std::optional<PendingFollowUp> fromValue(const cloud::Value& value);
};

struct PendingVisitSave {
    QString key;
    QString projectId; // the clinic the save belongs to; replay leaves other clinics' saves alone
    QString patientId;
    QString doctorId;
    std::optional<QString> doctorName;
    // Who saved (the window's signed-in user): the visit fee's collector, and the account whose role books the
    // save's follow-up when the journal finishes it at the next start, before anyone signs in again. None in
    // entries of older versions, which take the doctor.
    std::optional<QString> collectorId;
    std::optional<QString> collectorName;
    std::optional<QString> visitId; // none: a visit still to be created
    std::optional<QString> queueEntryId;
    bool completeSession = false;
    bool recordFee = false;
    std::optional<cloud::ValueMap> vitals; // VitalSigns::toMap
    bool clearVitals = false;
    QList<models::VisitItem> items; // for an existing visit, empty leaves its items as they are
    std::optional<PendingFollowUp> followUp;
    QDateTime startedAt; // local time

    // Compact UTF-8 JSON, keys in a fixed order.
    QByteArray toJson() const;
    // Throws PendingSaveUnreadable.
    static PendingVisitSave fromJson(const QByteArray& json);
};

// The items as the journal and the visit store both hold them, for telling whether two lists are the same
// writing (creation times and ids aside).
bool sameVisitItems(const QList<models::VisitItem>& a, const QList<models::VisitItem>& b);

// A save recorded over an earlier entry of its key keeps the clinic-day steps that entry still owes (the
// queue completion, the fee, the follow-up): the later save's own writing replaces the earlier's, but a
// plain save must not quietly undo a session close that failed. Entries of another clinic, patient or day
// are left alone.
void keepOwedSteps(PendingVisitSave& later, const PendingVisitSave& earlier);

} // namespace services
