#include "services/money/visit_fee_service.h"

#include "models/payment.h"
#include "models/pricing_settings.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/create_if_missing.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/transaction.h"
#include "platform/cloud/value.h"
#include "services/document_ids.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "services/signed_in_staff.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace services {

namespace visit_fee_detail {

QString feeDayOf(const models::QueueEntry& entry)
{
    const QDate day = QDate::fromString(entry.date, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? entry.date : utils::storedDay(utils::Clock::now());
}

models::Payment feePayment(const models::QueueEntry& entry, const QString& day, double amount, bool free,
                           const QString& currency, const QString& collectorName, const QString& collectorUid)
{
    models::Payment payment;
    payment.patientId = entry.patientId.value_or(QString());
    payment.patientName = entry.patientName;
    payment.amount = amount;
    payment.currency = currency;
    payment.type = free ? models::PaymentTypes::revisitFree : models::PaymentTypes::visit;
    payment.date = day;
    const bool hasDoctor = entry.doctorId && !entry.doctorId->isEmpty();
    payment.doctorId = hasDoctor ? *entry.doctorId : collectorUid;
    payment.doctorName = hasDoctor ? entry.doctorName.value_or(QString()) : collectorName;
    payment.collectorName = collectorName;
    payment.createdBy = collectorUid;
    if (!entry.id.isEmpty())
        payment.queueEntryId = entry.id;
    return payment;
}

using FeeReader = std::function<QCoro::Task<cloud::DocumentSnapshot>(const cloud::DocumentRef&)>;

// Where a queue entry's fee is, or goes: the day's document belongs to the visit that wrote it first (it
// names its entry; one naming none was written when a day had one fee and answers to any visit of the
// day), a later visit of the day has its own. A fee of another visit is never this entry's to change.
struct EntryFee {
    cloud::DocumentRef ref;
    std::optional<models::Payment> stored; // the entry's fee, when it has one
};

bool dayFeeIsEntrys(const models::Payment& dayFee, const QString& entryId)
{
    const QString owner = dayFee.queueEntryId.value_or(QString());
    return owner.isEmpty() || entryId.isEmpty() || owner == entryId;
}

// Reads the day's document and the entry's own through read (a transaction's, or plain reads).
QCoro::Task<EntryFee> locateFee(cloud::Database db, QString patientId, QString day, QString entryId, FeeReader read)
{
    const cloud::CollectionRef payments = db.collection(QStringLiteral("payments"));
    const cloud::DocumentRef dayRef = payments.doc(VisitFeeService::paymentIdFor(patientId, day));
    const cloud::DocumentSnapshot dayDoc = co_await read(dayRef);
    std::optional<models::Payment> dayFee;
    if (dayDoc.exists())
        dayFee = models::Payment::fromFirestore(dayDoc.id(), dayDoc.data());
    if (dayFee && dayFeeIsEntrys(*dayFee, entryId))
        co_return EntryFee { dayRef, dayFee };
    if (entryId.isEmpty() || !isSingleSegmentId(entryId))
        co_return EntryFee { dayRef, std::nullopt };
    const cloud::DocumentRef ownRef = payments.doc(VisitFeeService::entryFeeIdFor(patientId, day, entryId));
    const cloud::DocumentSnapshot ownDoc = co_await read(ownRef);
    if (ownDoc.exists())
        co_return EntryFee { ownRef, models::Payment::fromFirestore(ownDoc.id(), ownDoc.data()) };
    // No fee of the entry yet: the day's document when the day has none, else its own.
    co_return EntryFee { dayFee ? ownRef : dayRef, std::nullopt };
}

FeeReader plainReads()
{
    return [](const cloud::DocumentRef& ref) -> QCoro::Task<cloud::DocumentSnapshot> { co_return co_await ref.get(); };
}

FeeReader readsOf(cloud::Transaction& t)
{
    cloud::Transaction* transaction = &t;
    return [transaction](const cloud::DocumentRef& ref) -> QCoro::Task<cloud::DocumentSnapshot> {
        co_return co_await transaction->get(ref);
    };
}

// Writes the entry's fee when it has none; answers whether it wrote. One transaction re-reads the day's
// document and the entry's own, so a fee made meanwhile by another desk, or corrected by hand, stays as it
// is, and a replay never charges the visit twice. While the server is out of reach the fee is written only
// where none is stored when it lands (judged from what this computer holds of the day): where another
// visit's fee took the day's document meanwhile, the entry's own fee is made once its completion has
// landed (followPrice).
QCoro::Task<bool> createFeeOnce(cloud::Database db, models::Payment payment, QString entryId)
{
    const QString patientId = payment.patientId;
    const QString day = payment.date;
    try {
        const std::function<QCoro::Task<bool>(cloud::Transaction&)> body
            = [db, payment, entryId, patientId, day](cloud::Transaction& t) -> QCoro::Task<bool> {
            const FeeReader reads = readsOf(t);
            const EntryFee fee = co_await locateFee(db, patientId, day, entryId, reads);
            if (fee.stored)
                co_return false;
            t.set(fee.ref, payment.toMap());
            co_return true;
        };
        co_return co_await db.runTransaction<bool>(body);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    std::optional<EntryFee> fee;
    try {
        const FeeReader reads = plainReads();
        fee = co_await locateFee(db, patientId, day, entryId, reads);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    if (fee && fee->stored)
        co_return false;
    const cloud::DocumentRef target
        = fee ? fee->ref : db.collection(QStringLiteral("payments")).doc(VisitFeeService::paymentIdFor(patientId, day));
    const cloud::ValueMap data = payment.toMap();
    co_await cloud::createIfMissing(target, data);
    co_return true;
}

QCoro::Task<bool> recordFee(cloud::Database db, models::QueueEntry entry, QString collectorName, QString collectorUid,
                            std::optional<models::Patient> patient)
{
    const QString patientId = entry.patientId.value_or(QString());
    if (patientId.isEmpty())
        co_return false;
    if (!isSingleSegmentId(patientId))
        throw std::invalid_argument("patient id is not a single document id");
    const PricingService pricingService(db);
    const models::PricingSettings pricing = co_await pricingService._readPricing();

    bool free = false;
    if (entry.priceOverride)
        free = *entry.priceOverride <= 0;
    else
        free = entry.followUp || entry.freeVisit;
    if (!free && !entry.priceOverride && !patient) {
        const PatientService patients(db);
        const std::optional<models::Patient> stored = co_await patients.getPatient(patientId);
        patient = stored;
    }
    double price = pricing.visitPrice;
    if (entry.priceOverride)
        price = *entry.priceOverride;
    else if (patient && patient->visitPrice)
        price = *patient->visitPrice;
    if (!free && price <= 0 && !(patient && patient->visitPrice))
        co_return false;

    const QString day = feeDayOf(entry);
    const models::Payment payment
        = feePayment(entry, day, free ? 0.0 : price, free, pricing.currency, collectorName, collectorUid);
    const bool written = co_await createFeeOnce(db, payment, entry.id);
    co_return written;
}

// What a paid visit of the queue entry's patient costs (VisitFeeService::visitPriceFor), the entry read from
// what this computer has of it ("not-found" without one).
QCoro::Task<double> paidPriceOfEntry(cloud::Database db, QString entryId)
{
    const cloud::DocumentSnapshot snap = co_await db.collection(QStringLiteral("queue")).doc(entryId).get();
    if (!snap.exists())
        throw cloud::CloudError(QStringLiteral("not-found"), QStringLiteral("queue entry ") + entryId);
    const QString patientId = models::QueueEntry::fromFirestore(entryId, snap.data()).patientId.value_or(QString());
    if (!patientId.isEmpty() && !isSingleSegmentId(patientId))
        throw std::invalid_argument("patient id is not a single document id");
    const VisitFeeService fees(db);
    co_return co_await fees.visitPriceFor(patientId);
}

// Writes the entry's price fields and, in the same transaction that re-reads the entry and its day's fee,
// the fee's new amount: an existing fee follows it, a completed entry without one gets it (a paid one only
// with an amount above 0). While the server is out of reach the entry's change alone is kept: the fee
// follows once it has landed (followLandedQueueWrites), from what the server holds by then.
QCoro::Task<void> priceEntry(cloud::Database db, QString entryId, cloud::ValueMap fields, double amount, bool free,
                             QString collectorName, QString collectorUid)
{
    const cloud::DocumentRef entryRef = db.collection(QStringLiteral("queue")).doc(entryId);
    bool unreachable = false;
    try {
        const models::PricingSettings pricing = co_await PricingService(db)._readPricing();
        const QString currency = pricing.currency;
        const std::function<QCoro::Task<void>(cloud::Transaction&)> body
            = [db, entryRef, entryId, fields, amount, free, currency, collectorName,
               collectorUid](cloud::Transaction& t) -> QCoro::Task<void> {
            const cloud::DocumentSnapshot snap = co_await t.get(entryRef);
            if (!snap.exists())
                throw cloud::CloudError(QStringLiteral("not-found"), QStringLiteral("queue entry ") + entryId);
            const models::QueueEntry entry = models::QueueEntry::fromFirestore(entryId, snap.data());
            const QString patient = entry.patientId.value_or(QString());
            const QString day = feeDayOf(entry);
            std::optional<EntryFee> fee;
            if (!patient.isEmpty() && isSingleSegmentId(patient)) {
                const FeeReader reads = readsOf(t);
                fee = co_await locateFee(db, patient, day, entryId, reads);
            }
            t.update(entryRef, fields);
            if (fee && fee->stored) {
                const cloud::ValueMap feeFields{
                    {QStringLiteral("amount"), amount},
                    {QStringLiteral("type"), amount > 0 ? models::PaymentTypes::visit : models::PaymentTypes::revisitFree}};
                t.update(fee->ref, feeFields);
            } else if (fee && entry.status == models::QueueStatus::completed && (free || amount > 0)) {
                const models::Payment payment
                    = feePayment(entry, day, amount, !(amount > 0), currency, collectorName, collectorUid);
                t.set(fee->ref, payment.toMap());
            }
        };
        co_await db.runTransaction(body);
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
        unreachable = true;
    }
    if (unreachable)
        co_await entryRef.update(fields);
}

QCoro::Task<void> followPriceLogged(cloud::Database db, QString entryId)
{
    // Run just after the kept writes landed: a connection the server ended during the cut can still fail the
    // first tries with "unavailable" until it is replaced, and nothing else would record a fee left to this.
    constexpr int kTries = 3;
    for (int tried = 1;; ++tried) {
        try {
            co_await VisitFeeService(db).followPrice(entryId);
            co_return;
        } catch (const cloud::CloudError& e) {
            if (e.code() == QLatin1String("unavailable") && tried < kTries)
                continue;
            qDebug().noquote() << QStringLiteral("[visitFee] not followed for ") + entryId + QStringLiteral(": ")
                    + QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            // The next change of the entry that lands tries again.
            qDebug().noquote() << QStringLiteral("[visitFee] not followed for ") + entryId + QStringLiteral(": ")
                    + QString::fromUtf8(e.what());
        }
        co_return;
    }
}

} // namespace visit_fee_detail

VisitFeeService::VisitFeeService(cloud::Database database)
    : m_database(std::move(database))
{
}

QString VisitFeeService::paymentIdFor(const QString& patientId, const QString& day)
{
    QString safe = patientId;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("visitfee_") + safe + QLatin1Char('_') + day;
}

QString VisitFeeService::entryFeeIdFor(const QString& patientId, const QString& day, const QString& entryId)
{
    return paymentIdFor(patientId, day) + QLatin1Char('_') + entryId;
}

QHash<QString, models::Payment> VisitFeeService::feesByEntry(
    const QList<models::Payment>& payments, const QList<models::QueueEntry>& entries)
{
    QHash<QString, models::Payment> fees;
    QList<const models::Payment*> unnamed;
    for (const models::Payment& p : payments) {
        if (p.type != models::PaymentTypes::visit && p.type != models::PaymentTypes::revisitFree)
            continue;
        if (p.queueEntryId && !p.queueEntryId->isEmpty())
            fees.insert(*p.queueEntryId, p);
        else
            unnamed.append(&p);
    }
    // A fee naming no entry was written when a day had one fee, the later write replacing the earlier: the
    // latest is the fee of the patient's first entry of that day that has none of its own.
    QList<models::QueueEntry> ordered = entries;
    std::stable_sort(ordered.begin(), ordered.end(), [](const models::QueueEntry& a, const models::QueueEntry& b) {
        if (a.addedAt != b.addedAt)
            return a.addedAt.isValid() && (!b.addedAt.isValid() || a.addedAt < b.addedAt);
        return a.id < b.id;
    });
    for (auto it = unnamed.crbegin(); it != unnamed.crend(); ++it) {
        const models::Payment* p = *it;
        for (const models::QueueEntry& e : std::as_const(ordered)) {
            if (e.patientId.value_or(QString()) == p->patientId && e.date == p->date && !fees.contains(e.id)) {
                fees.insert(e.id, *p);
                break;
            }
        }
    }
    return fees;
}

QCoro::Task<double> VisitFeeService::visitPriceFor(QString patientId) const
{
    const cloud::Database db = m_database;
    if (!patientId.isEmpty() && isSingleSegmentId(patientId)) {
        const PatientService patients(db);
        const std::optional<models::Patient> patient = co_await patients.getPatient(patientId);
        if (patient && patient->visitPrice)
            co_return *patient->visitPrice;
    }
    co_return (co_await PricingService(db)._readPricing()).visitPrice;
}

QCoro::Task<std::optional<QDateTime>> VisitFeeService::lastChargedVisit(QString patientId) const
{
    if (patientId.isEmpty())
        co_return std::nullopt;
    const FinanceService finance(m_database);
    const QList<models::Payment> payments = co_await finance.paymentsForPatient(patientId);
    std::optional<QDateTime> latest;
    for (const models::Payment& p : payments) {
        if (p.type != models::PaymentTypes::visit || !(p.amount > 0))
            continue;
        const std::optional<QDateTime> day = utils::parseIsoDateTime(p.date.trimmed());
        if (!day)
            continue;
        const QDateTime midnight = day->date().startOfDay();
        if (!latest || midnight > *latest)
            latest = midnight;
    }
    co_return latest;
}

QCoro::Task<bool> VisitFeeService::recordForQueueEntry(models::QueueEntry entry, QString collectorName,
                                                       QString collectorUid,
                                                       std::optional<models::Patient> patient) const
{
    const cloud::Database db = m_database;
    const QString entryId = entry.id;
    try {
        co_return co_await visit_fee_detail::recordFee(db, std::move(entry), std::move(collectorName),
                                                       std::move(collectorUid), std::move(patient));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[visitFee] not recorded for ") + entryId + QStringLiteral(": ")
                                  + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<void> VisitFeeService::setVisitFree(QString entryId, bool makeFree, QString collectorName,
                                               QString collectorUid) const
{
    const cloud::Database db = m_database;
    // Prices are read before the transaction: they are not what it changes.
    double price = 0.0;
    if (!makeFree)
        price = co_await visit_fee_detail::paidPriceOfEntry(db, entryId);
    cloud::ValueMap fields;
    if (makeFree) {
        fields.insert(QStringLiteral("priceOverride"), cloud::Value(0.0));
    } else {
        fields.insert(QStringLiteral("priceOverride"), price > 0 ? cloud::Value(price) : cloud::Value());
        fields.insert(QStringLiteral("followUp"), false);
        fields.insert(QStringLiteral("freeVisit"), false);
    }
    const double amount = makeFree ? 0.0 : std::max(price, 0.0);
    co_await visit_fee_detail::priceEntry(db, std::move(entryId), std::move(fields), amount, makeFree,
                                          std::move(collectorName), std::move(collectorUid));
}

QCoro::Task<void> VisitFeeService::changePrice(QString entryId, double amount, QString collectorName,
                                              QString collectorUid) const
{
    const cloud::Database db = m_database;
    cloud::ValueMap fields{{QStringLiteral("priceOverride"), amount}};
    if (amount > 0) {
        fields.insert(QStringLiteral("followUp"), false);
        fields.insert(QStringLiteral("freeVisit"), false);
    }
    const double fee = std::max(amount, 0.0);
    co_await visit_fee_detail::priceEntry(db, std::move(entryId), std::move(fields), fee, !(amount > 0),
                                          std::move(collectorName), std::move(collectorUid));
}

QCoro::Task<void> VisitFeeService::setFollowUp(QString entryId, bool on, QString collectorName,
                                              QString collectorUid) const
{
    const cloud::Database db = m_database;
    double price = 0.0;
    if (!on)
        price = co_await visit_fee_detail::paidPriceOfEntry(db, entryId);
    // The follow-up's own price of 0 is stored as the integer 0.
    const cloud::ValueMap fields{{QStringLiteral("followUp"), on},
                                 {QStringLiteral("priceOverride"), on ? cloud::Value(qint64(0)) : cloud::Value()}};
    const double amount = on ? 0.0 : std::max(price, 0.0);
    co_await visit_fee_detail::priceEntry(db, std::move(entryId), fields, amount, on, std::move(collectorName),
                                          std::move(collectorUid));
}

QCoro::Task<void> VisitFeeService::followPrice(QString entryId) const
{
    const cloud::Database db = m_database;
    const VisitFeeService self(db);
    const cloud::DocumentRef entryRef = db.collection(QStringLiteral("queue")).doc(entryId);
    const cloud::DocumentSnapshot first = co_await entryRef.get();
    if (!first.exists())
        co_return;
    const models::QueueEntry seen = models::QueueEntry::fromFirestore(entryId, first.data());
    const QString patientId = seen.patientId.value_or(QString());
    if (seen.status != models::QueueStatus::completed || patientId.isEmpty() || !isSingleSegmentId(patientId))
        co_return;
    // A completion kept on a computer that could not work out the fee then (its price list never read), or
    // whose fee found the day's document taken by another visit when it landed, gets it now, from what the
    // server holds; created only where the entry still has none.
    const visit_fee_detail::FeeReader reads = visit_fee_detail::plainReads();
    const visit_fee_detail::EntryFee known
        = co_await visit_fee_detail::locateFee(db, patientId, visit_fee_detail::feeDayOf(seen), entryId, reads);
    if (!known.stored) {
        const models::AppUser acting = co_await SignedInStaff(db).acting();
        const QString collectorName = SignedInStaff::collectorNameOf(acting);
        co_await visit_fee_detail::recordFee(db, seen, collectorName, acting.id, std::nullopt);
        co_return;
    }
    // A visit made paid again without a price of its own costs the patient's price; read before the
    // transaction, as it is not what it changes.
    std::optional<double> paidPrice;
    if (!seen.priceOverride && !seen.followUp && !seen.freeVisit)
        paidPrice = co_await self.visitPriceFor(patientId);

    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [db, entryRef, entryId, paidPrice](cloud::Transaction& t) -> QCoro::Task<void> {
        const cloud::DocumentSnapshot snap = co_await t.get(entryRef);
        if (!snap.exists())
            co_return;
        const models::QueueEntry entry = models::QueueEntry::fromFirestore(entryId, snap.data());
        const QString patient = entry.patientId.value_or(QString());
        if (entry.status != models::QueueStatus::completed || patient.isEmpty() || !isSingleSegmentId(patient))
            co_return;
        const visit_fee_detail::FeeReader reads = visit_fee_detail::readsOf(t);
        const visit_fee_detail::EntryFee located
            = co_await visit_fee_detail::locateFee(db, patient, visit_fee_detail::feeDayOf(entry), entryId, reads);
        if (!located.stored)
            co_return;
        const models::Payment& fee = *located.stored;
        const cloud::DocumentRef feeRef = located.ref;
        double amount = 0.0;
        if (entry.priceOverride) {
            amount = std::max(*entry.priceOverride, 0.0);
        } else if (!entry.followUp && !entry.freeVisit) {
            // No price of its own: a fee taken as paid stays as it was taken; a free one was taken before
            // the visit was made paid again.
            if (fee.amount > 0 || !paidPrice || !(*paidPrice > 0))
                co_return;
            amount = *paidPrice;
        }
        const QString type = amount > 0 ? models::PaymentTypes::visit : models::PaymentTypes::revisitFree;
        if (fee.amount == amount && fee.type == type)
            co_return;
        t.update(feeRef, cloud::ValueMap{{QStringLiteral("amount"), amount}, {QStringLiteral("type"), type}});
    };
    co_await db.runTransaction(body);
}

QCoro::Task<void> VisitFeeService::followLandedQueueWrites(cloud::Database database, QStringList entryIds)
{
    std::vector<QCoro::Task<void>> running;
    for (const QString& entryId : std::as_const(entryIds))
        running.push_back(visit_fee_detail::followPriceLogged(database, entryId));
    for (QCoro::Task<void>& follow : running)
        co_await std::move(follow);
}

QCoro::Task<bool> VisitFeeService::_recordOrFail(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                                std::optional<models::Patient> patient) const
{
    return visit_fee_detail::recordFee(m_database, std::move(entry), std::move(collectorName), std::move(collectorUid),
                                       std::move(patient));
}

} // namespace services
