#pragma once

#include "models/app_user.h"
#include "models/queue_entry.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

namespace l10n {
class AppStrings;
}
namespace services {
class TreatmentService;
}

namespace screens {

// Who closes whose session.
struct EndOfSessionInput {
    bool mayCollect = true;
    QString userId;
    QString userName;
    QString doctorId;
    QString doctorName;
    QString patientId;
    QString patientName;

    // How the desk and the patient record fill it for a queue entry: the entry's doctor, else the acting
    // user; none for an entry without a patient record (the caller completes it directly).
    static std::optional<EndOfSessionInput> forQueueEntry(const models::QueueEntry& entry, const models::AppUser& user);
};

// Whether the acting user may take money at the end of a session: anyone, unless the clinic lets only
// reception collect, then only a receptionist.
bool endOfSessionMayCollect(const models::AppUser& user);

// Runs before a queue entry is marked "completed": offers to finish the session's open procedures, shows
// the session summary of what the patient owes to collect or write off, and, when the clinic requires
// payment before closing, refuses while money is still owed. Answers whether the caller may go on to
// complete the entry and record the visit fee; false leaves the entry as it was.
//
//     const auto input = EndOfSessionInput::forQueueEntry(entry, user);
//     if (input && !co_await runEndOfSession(this, strings, database, *input))
//         co_return;
//
// Clinics without procedures answer true at once. A failed read never blocks the visit. `strings` is one of
// the process-wide catalogues.
QCoro::Task<bool> runEndOfSession(QPointer<QWidget> context, const l10n::AppStrings& strings,
                                  cloud::Database database, EndOfSessionInput input);

// The treatments to offer for finishing: not cancelled, not completed, and either in progress or planned
// on the current local day.
QList<models::Treatment> unfinishedForSession(const QList<models::Treatment>& treatments);

// What the given treatments still owe, read afresh; 0 for no ids, and 0 (logged) when the read fails.
QCoro::Task<double> outstandingForSession(services::TreatmentService service, QString patientId,
                                          QSet<QString> treatmentIds);

} // namespace screens
