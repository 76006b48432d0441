#include "services/money/visit_fee_service.h"

#include "models/payment.h"
#include "models/pricing_settings.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/create_if_missing.h"
#include "platform/cloud/document_ref.h"
#include "services/document_ids.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QDebug>
#include <stdexcept>

namespace services {

namespace visit_fee_detail {

QString feeDayOf(const models::QueueEntry& entry)
{
    const QDate day = QDate::fromString(entry.date, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? entry.date : utils::storedDay(utils::Clock::now());
}

// Writes the fee only when its document is absent; answers whether it wrote. The server makes the check
// when the write lands, also for a write kept while it was out of reach: a fee made meanwhile by another
// desk, or corrected by hand, stays as it is, and a replay never charges the day twice. The read before it
// only answers the caller; offline it may know nothing of the day's fee.
QCoro::Task<bool> createFeeOnce(cloud::Database db, QString id, models::Payment payment)
{
    const cloud::DocumentRef ref = db.collection(QStringLiteral("payments")).doc(id);
    bool exists = false;
    try {
        const cloud::DocumentSnapshot existing = co_await ref.get();
        exists = existing.exists();
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("unavailable"))
            throw;
    }
    if (exists)
        co_return false;
    const cloud::ValueMap data = payment.toMap();
    co_await cloud::createIfMissing(ref, data);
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
    models::Payment payment;
    payment.patientId = patientId;
    payment.patientName = entry.patientName;
    payment.amount = free ? 0.0 : price;
    payment.currency = pricing.currency;
    payment.type = free ? models::PaymentTypes::revisitFree : models::PaymentTypes::visit;
    payment.date = day;
    const bool hasDoctor = entry.doctorId && !entry.doctorId->isEmpty();
    payment.doctorId = hasDoctor ? *entry.doctorId : collectorUid;
    payment.doctorName = hasDoctor ? entry.doctorName.value_or(QString()) : collectorName;
    payment.collectorName = collectorName;
    payment.createdBy = collectorUid;
    const QString feeId = VisitFeeService::paymentIdFor(patientId, day);
    const bool written = co_await createFeeOnce(db, feeId, payment);
    co_return written;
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

QCoro::Task<bool> VisitFeeService::_recordOrFail(models::QueueEntry entry, QString collectorName, QString collectorUid,
                                                std::optional<models::Patient> patient) const
{
    return visit_fee_detail::recordFee(m_database, std::move(entry), std::move(collectorName), std::move(collectorUid),
                                       std::move(patient));
}

} // namespace services
