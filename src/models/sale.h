#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace models {

// Sale methods (a plain text): cash is collected in full at creation, loan later without a schedule,
// installments by a dated schedule.
namespace SaleMethods {
inline const QString cash = QStringLiteral("cash");
inline const QString loan = QStringLiteral("loan");
inline const QString installments = QStringLiteral("installments");
} // namespace SaleMethods

namespace SaleItemKinds {
inline const QString custom = QStringLiteral("custom");
inline const QString visit = QStringLiteral("visit");
} // namespace SaleItemKinds

// One invoice line. A visit line carries a visit fee already received elsewhere and is marked paid.
struct SaleItem {
    QString name;
    double quantity = 0;
    double unitPrice = 0;
    QString kind = SaleItemKinds::custom;
    std::optional<QString> visitId;
    std::optional<QString> patientId;
    bool paid = false;

    static SaleItem fromMap(const ValueMap& data);
    ValueMap toMap() const;
    bool isVisit() const { return kind == SaleItemKinds::visit; }
    double lineTotal() const { return quantity * unitPrice; }
};

struct SaleInstallment {
    QString dueDate; // day key
    double amount = 0;

    static SaleInstallment fromMap(const ValueMap& data);
    ValueMap toMap() const;
};

// One collection on a sale. The same collection is also a `payments` document of type sale whose id is
// this id.
struct SalePayment {
    QString id;
    QString date; // day key
    double amount = 0;
    QString collectedBy;
    std::optional<QString> collectorName;
    std::optional<QString> note;

    static SalePayment fromMap(const ValueMap& data);
    ValueMap toMap() const;
};

// An invoice the clinic issues (a document of `sales`).
struct Sale {
    QString id;
    std::optional<QString> patientId;
    QString patientName;
    std::optional<QString> phone;
    QList<SaleItem> items;
    QString currency = QStringLiteral("IQD");
    QString method = SaleMethods::cash;
    QList<SaleInstallment> schedule;
    QList<SalePayment> payments; // in collection order
    std::optional<QString> invoiceNumber;
    std::optional<QString> note;
    QString date; // day key
    QString createdBy;
    QDateTime createdAt;

    static Sale fromFirestore(const QString& id, const ValueMap& data);
    // The paid total, remaining amount and settled flag are written for readers of the document and never
    // read back. Rewrite leaves createdAt out.
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    double grandTotal() const;
    double collectible() const; // lines not marked paid
    double paidToDate() const;
    double remaining() const; // never below 0: overpaying leaves nothing owed, not a credit
    bool isCash() const { return method == SaleMethods::cash; }
    bool isInstallments() const { return method == SaleMethods::installments; }
};

} // namespace models
