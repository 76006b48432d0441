/*
 * Reads and saves the one pricing document through a process-wide copy that spares repeated
 * fetches. Reads meet in readPricing, which answers from the copy while it is young and of the
 * same project, and otherwise fetches the document and refills the copy; the public readers differ
 * in whether they accept the copy and whether they let failures through. A save checks the role,
 * then the currency rule, then merges the fields, and last empties the copy so that the next read
 * fetches what was stored.
 */
#include "services/money/pricing_service.h"

#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/cloud/set_options.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QDebug>

namespace services {

namespace pricing_detail {

// The fields are replaced together, so settings, time and project belong to the same read. A
// default-constructed copy has no settings, which sends the next read to the database.
struct PricingCopy {
    // One clinic's copy: a window that switched clinics must not charge the previous clinic's prices.
    QString projectId;
    std::optional<models::PricingSettings> settings;
    std::optional<QDateTime> readAt;
};

PricingCopy& pricingCopy()
{
    static PricingCopy copy;
    return copy;
}

cloud::DocumentRef pricingDoc(const cloud::Database& db)
{
    return db.collection(QStringLiteral("clinic_settings")).doc(QStringLiteral("pricing"));
}

QCoro::Task<models::PricingSettings> readPricing(cloud::Database db, bool fresh)
{
    const PricingCopy& copy = pricingCopy();
    if (!fresh && copy.settings && copy.readAt && copy.projectId == db.projectId()) {
        const qint64 age = copy.readAt->msecsTo(utils::Clock::now());
        // The copy serves up to an age of 299,999 ms and is read again from 300,000 ms on. A
        // negative age means the clock was set back; without that test the copy would outlive its
        // limit by the size of the jump.
        if (age >= 0 && age < qint64(PricingService::cacheSeconds) * 1000) {
            // A named copy: GCC 12 moves from the operand of co_return even when it is not a local.
            const models::PricingSettings cached = *copy.settings;
            co_return cached;
        }
    }
    const cloud::DocumentRef ref = pricingDoc(db);
    const cloud::DocumentSnapshot snapshot = co_await ref.get();
    // A missing document gives the defaults, which are then cached like stored settings. A failed
    // get has already thrown above, so the earlier copy stays as it was.
    const models::PricingSettings settings
        = snapshot.exists() ? models::PricingSettings::fromMap(snapshot.data()) : models::PricingSettings();
    pricingCopy() = {db.projectId(), settings, utils::Clock::now()};
    co_return settings;
}

QCoro::Task<bool> anyDocument(cloud::Query query)
{
    // One document settles the question, so the limit keeps a large collection from being fetched
    // whole.
    const cloud::Query first = query.limit(1);
    const cloud::QuerySnapshot snapshot = co_await first.get();
    co_return !snapshot.docs().isEmpty();
}

} // namespace pricing_detail

namespace pd = pricing_detail;

PricingService::PricingService(cloud::Database database)
    : m_database(std::move(database))
{
}

QCoro::Task<models::PricingSettings> PricingService::getPricing() const
{
    const cloud::Database db = m_database;
    try {
        co_return co_await pd::readPricing(db, false);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[PricingService] read failed: ") + QString::fromUtf8(e.what());
    }
    // Reached only after a failure was caught above.
    co_return models::PricingSettings();
}

QCoro::Task<models::PricingSettings> PricingService::_readPricing() const
{
    // The task receives its own copy of the database handle, so it does not depend on this object
    // while it runs.
    return pd::readPricing(m_database, false);
}

QCoro::Task<models::PricingSettings> PricingService::readStoredPricing() const
{
    return pd::readPricing(m_database, true);
}

cloud::LiveStream<cloud::DocumentSnapshot> PricingService::pricingChanges() const
{
    return cloud::snapshotStream(pd::pricingDoc(m_database));
}

QCoro::Task<bool> PricingService::_hasFinancialHistory() const
{
    const cloud::Database db = m_database;
    // Started together, awaited together.
    QCoro::Task<bool> payments = pd::anyDocument(db.collection(QStringLiteral("payments")));
    QCoro::Task<bool> expenses = pd::anyDocument(db.collection(QStringLiteral("expenses")));
    QCoro::Task<bool> sales = pd::anyDocument(db.collection(QStringLiteral("sales")));
    // A collection group covers the collections named treatments under whatever document they lie;
    // a plain collection would see only the top level.
    QCoro::Task<bool> treatments = pd::anyDocument(db.collectionGroup(QStringLiteral("treatments")));
    const bool any = co_await std::move(payments);
    const bool anyExpense = co_await std::move(expenses);
    const bool anySale = co_await std::move(sales);
    const bool anyTreatment = co_await std::move(treatments);
    co_return any || anyExpense || anySale || anyTreatment;
}

QCoro::Task<void> PricingService::savePricing(models::PricingSettings settings) const
{
    const cloud::Database db = m_database;
    // Locals replace the members here, so the steps after a suspension do not need this service
    // object to be still alive.
    const PricingService self(db);
    const SignedInStaff staff(db);
    co_await staff.requireAdmin(QStringLiteral("Only administrators change the clinic's prices."));
    // A strict read: a failed one read as the default currency would let a change past the history check.
    const models::PricingSettings current = co_await self._readPricing();
    const bool changesCurrency = settings.currency != current.currency;
    bool hasHistory = false;
    // The history queries run only for a changed currency; new prices in the same currency are
    // saved without them.
    if (changesCurrency)
        hasHistory = co_await self._hasFinancialHistory();
    if (changesCurrency && hasHistory)
        throw StateError(QStringLiteral("currency_change_not_allowed"));
    cloud::ValueMap fields = settings.toMap();
    fields.insert(QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp());
    const cloud::DocumentRef ref = pd::pricingDoc(db);
    co_await ref.set(fields, cloud::SetOptions::merge());
    // Cleared only once the write has succeeded: a failed save throws above and leaves the copy in
    // use.
    pd::pricingCopy() = {};
}

void PricingService::resetProcessState()
{
    pd::pricingCopy() = {};
}

} // namespace services
