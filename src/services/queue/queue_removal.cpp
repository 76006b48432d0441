// Removing a queue entry together with the money and procedures recorded for it that day.

#include "models/payment.h"
#include "models/treatment.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/transaction.h"
#include "services/document_ids.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/queue/queue_documents.h"
#include "services/queue/queue_service.h"
#include "services/signed_in_staff.h"
#include "services/treatments/treatment_service.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace services {

namespace queue_removal_detail {

// Deletes a queue entry with the procedures its patient completed that day and the payments that
// belong to either, and lowers the paid amount of procedures that stay but lose a payment. Plain
// reads first collect the ids; the transaction then reads those documents again and repeats the
// same tests on what is stored, so a change made in between is respected. The patient's account is
// refreshed only after the commit.
bool completedOnDay(const models::Treatment& t, const QString& day)
{
    // The date is taken in local time: at UTC+3 a procedure completed at 22:30 UTC on the 4th
    // belongs to the 5th.
    return t.status == models::TreatmentStatus::completed && t.completedAt
           && t.completedAt->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) == day;
}

// What goes with the entry: the day's visit money (never the fee of another visit of the patient that day),
// and every procedure payment that touches a procedure completed that day (whatever its day), so no share
// is left pointing at a deleted procedure.
bool removedWithDay(
    const models::Payment& p, const QString& day, const QString& entryId, const QSet<QString>& chargedIds)
{
    // A fee that names no entry, or an empty one, is not held to be another visit's and goes by
    // its day alone.
    const bool otherVisitsFee = p.queueEntryId && !p.queueEntryId->isEmpty() && *p.queueEntryId != entryId;
    if (p.date == day && FinanceService::goesWithQueueVisit(p) && !otherVisitsFee)
        return true;
    if (!p.isTreatment())
        return false;
    const QMap<QString, double> shares = TreatmentService::paymentShares(p);
    // One share on a deleted procedure is enough to remove the whole payment; its shares on other
    // procedures are taken back in removeFromQueue.
    return std::any_of(shares.keyBegin(), shares.keyEnd(),
                       [&chargedIds](const QString& id) { return chargedIds.contains(id); });
}

} // namespace queue_removal_detail

QCoro::Task<void> QueueService::removeFromQueue(QString entryId, std::optional<QString> currency) const
{
    namespace qrd = queue_removal_detail;
    const cloud::Database db = m_database;
    const QueueService self(db);
    const std::optional<models::QueueEntry> entry = co_await self.getEntry(entryId);
    if (!entry)
        co_return;
    const QString patientId = entry->patientId.value_or(QString());
    // The id becomes part of a document path, so it must be a single segment. Without a usable one
    // both id lists stay empty, and only the entry and its counter are touched.
    const bool withPatient = !patientId.isEmpty() && isSingleSegmentId(patientId);
    const TreatmentService treatments(db);

    // Plain reads first, to learn which documents the transaction must re-read.
    QStringList treatmentIds;
    QStringList paymentIds;
    bool dayMoney = false;
    if (withPatient) {
        QSet<QString> charged;
        const QList<models::Treatment> procedureList = co_await treatments.getTreatments(patientId);
        const QList<models::Payment> payments = co_await FinanceService(db).paymentsForPatient(patientId);
        for (const models::Treatment& t : procedureList) {
            // Every procedure is listed, not just those completed that day: one that stays may
            // have to give back a share of a removed payment.
            treatmentIds.append(t.id);
            if (qrd::completedOnDay(t, entry->date))
                charged.insert(t.id);
        }
        for (const models::Payment& p : payments) {
            if (!qrd::removedWithDay(p, entry->date, entry->id, charged) || !isSingleSegmentId(p.id))
                continue;
            paymentIds.append(p.id);
            dayMoney = dayMoney || p.date == entry->date;
        }
    }
    // Asked before the transaction starts, so a refusal leaves the entry, procedures and payments
    // as they were.
    if (dayMoney) {
        const SignedInStaff staff(db);
        co_await staff.requireAdmin(QStringLiteral("Only administrators remove an entry whose day took money."));
    }

    const cloud::DocumentRef entryRef = db.collection(queue_detail::kQueue).doc(entry->id);
    const cloud::CollectionRef paymentsRef = db.collection(QStringLiteral("payments"));
    const cloud::CollectionRef treatmentsRef = withPatient ? treatments._treatments(patientId) : cloud::CollectionRef();
    const QString day = entry->date;
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body =
        [=](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot entryDoc = co_await t.get(entryRef);
        // Someone else removed the entry meanwhile: its procedures and payments are then left
        // alone too.
        if (!entryDoc.exists())
            co_return;
        const models::QueueEntry stored = models::QueueEntry::fromFirestore(entryDoc.id(), entryDoc.data());
        QHash<QString, models::Treatment> procedures;
        for (const QString& id : treatmentIds) {
            const cloud::DocumentSnapshot doc = co_await t.get(treatmentsRef.doc(id));
            if (doc.exists())
                procedures.insert(id, models::Treatment::fromFirestore(doc.id(), doc.data()));
        }
        QSet<QString> charged;
        for (const models::Treatment& p : std::as_const(procedures)) {
            if (qrd::completedOnDay(p, day))
                charged.insert(p.id);
        }
        QList<models::Payment> removed;
        for (const QString& id : paymentIds) {
            const cloud::DocumentSnapshot doc = co_await t.get(paymentsRef.doc(id));
            if (!doc.exists())
                continue;
            const models::Payment p = models::Payment::fromFirestore(doc.id(), doc.data());
            if (qrd::removedWithDay(p, day, entryRef.id(), charged))
                removed.append(p);
        }

        // Writes start only here, as a Firestore transaction must do all its reads before its
        // first write.
        t.remove(entryRef);
        // Judged by the stored status, not the one read earlier: an entry completed meanwhile has
        // already left the counter and must not be taken off twice.
        if (_isPubliclyCounted(stored.status) && !stored.date.isEmpty()) {
            self._changePublicCounts(t, stored.date,
                                     stored.isRegistration() ? PublicCountDeltas{.registration = -1}
                                                             : PublicCountDeltas{.queue = -1});
        }
        const QMap<QString, double> takenBack = TreatmentService::reversedShares(removed);
        for (auto it = procedures.cbegin(); it != procedures.cend(); ++it) {
            if (charged.contains(it.key())) {
                t.remove(treatmentsRef.doc(it.key()));
            } else if (takenBack.contains(it.key())) {
                models::Treatment lowered = it.value();
                // If a removed payment of 100 had 60 on a deleted procedure and 40 on this one, a
                // paid amount of 90 drops to 50. The floor of 0 keeps it from going negative when
                // less was recorded as paid.
                lowered.paidAmount = std::max(0.0, lowered.paidAmount - takenBack.value(it.key()));
                t.update(treatmentsRef.doc(it.key()), lowered.toMap());
            }
        }
        for (const models::Payment& p : removed)
            t.remove(paymentsRef.doc(p.id));
    };
    co_await db.runTransaction(body);

    // No procedures were found for the patient, or there is no usable patient id, so the account
    // is not refreshed.
    if (treatmentIds.isEmpty())
        co_return;
    // The removal is already committed, so a failure here is only logged; passing it on would make
    // a finished removal look failed.
    try {
        QString accountCurrency;
        if (currency) {
            accountCurrency = *currency;
        } else {
            const models::PricingSettings pricing = co_await PricingService(db).getPricing();
            accountCurrency = pricing.currency;
        }
        co_await treatments.refreshAccount(patientId, accountCurrency);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[queue] account refresh after removal failed: ")
                                  + QString::fromUtf8(error.what());
    }
}

} // namespace services
