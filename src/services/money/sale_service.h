#pragma once

#include "models/sale.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace services {

// The clinic's sales (collection `sales`) and their collections, each also a `payments` document of type
// "sale" with the collection's id. Sales are made, edited, collected and deleted by administrators and
// receptionists; the collector and the saving user are always the signed-in staff member.
// Failures: StateError ("sale_not_found", "sale_total_below_paid", "visit_already_invoiced",
// "not_signed_in"), cloud::CloudError (a role refusal is "permission-denied").
class SaleService {
public:
    static constexpr int paymentsPerBatch = 450;

    explicit SaleService(cloud::Database database);

    QCoro::Task<QList<models::Sale>> salesForRange(QString startDay, QString endDay) const;
    QCoro::Task<QList<models::Sale>> salesForPatient(QString patientId) const;
    QCoro::Task<QList<models::Sale>> allOutstandingSales() const;
    // The sales as any window writes them, for a screen that reads them again: that those of the days from
    // startDay to endDay or all of them changed (what still owes can be of any day), those of one patient.
    cloud::LiveStream<cloud::ResultChanged> saleChangesForRange(const QString& startDay, const QString& endDay) const;
    cloud::LiveStream<cloud::ResultChanged> saleChangesForPatient(const QString& patientId) const;
    cloud::LiveStream<cloud::ResultChanged> allSaleChanges() const;
    static QList<models::Sale> outstandingOnly(const QList<models::Sale>& sales);
    static double totalOutstanding(const QList<models::Sale>& sales);
    QCoro::Task<double> outstandingForPatient(QString patientId) const;

    // A cash sale with something to collect is stored with its collection in one batch.
    QCoro::Task<QString> createSale(models::Sale sale) const;
    // Keeps the stored collections; the stored totals are recomputed from the new lines and those
    // collections. A total below what was already collected is refused.
    QCoro::Task<void> updateSale(models::Sale sale) const;
    // collectionId, drawn once per dialog (newCollectionId), makes a retry after an unanswered commit
    // harmless: a collection already on the sale is not taken again. Answers the amount recorded (less
    // than asked when less remained).
    QCoro::Task<double> recordCollection(QString saleId, double amount, QString day, QString collectorId,
                                         QString collectorName, std::optional<QString> collectionId = std::nullopt) const;
    // The sale and its payments in one batch when they fit; otherwise the payments first and the sale last,
    // so a run cut short leaves a sale that a second run deletes completely.
    QCoro::Task<void> deleteSale(QString saleId) const;
    QString newCollectionId() const;

    static QList<models::SaleInstallment> buildSchedule(int count, QDate start, double total);
    static QDate _addCalendarMonths(QDate date, int months);
    // Everything paid for the visit, across all its payments. Never fails (0).
    QCoro::Task<double> visitPaidAmount(QString visitId) const;
    // What an invoice's visit line shows as paid: the visit's own payments and the visit fee of its day, which
    // is stored without the visit's id. Never fails (what cannot be read counts 0).
    QCoro::Task<double> visitLineAmount(QString patientId, QString visitId, QString day) const;

private:
    cloud::Query rangeQuery(const QString& startDay, const QString& endDay) const;
    cloud::Query patientQuery(const QString& patientId) const;

    cloud::Database m_database;
};

} // namespace services
