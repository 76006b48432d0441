#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace models {

// The kinds of income; the type field is a plain text, so a stored word outside these stays as it is.
namespace PaymentTypes {
inline const QString visit = QStringLiteral("visit");
inline const QString revisitFree = QStringLiteral("revisit_free");
inline const QString treatment = QStringLiteral("treatment");
inline const QString sale = QStringLiteral("sale");
} // namespace PaymentTypes

// One share of a procedure payment: the treatment it pays, with that treatment's code, name and doctor.
struct PaymentAllocation {
    QString treatmentId;
    std::optional<QString> procedureCode;
    std::optional<QString> procedureName;
    std::optional<QString> doctorId;
    std::optional<QString> doctorName;
    double amount = 0;

    static PaymentAllocation fromMap(const ValueMap& data);
    ValueMap toMap() const;
};

// One amount of money received by the clinic (a document of `payments`).
struct Payment {
    QString id;
    QString patientId;
    QString patientName; // the name at the time of payment
    double amount = 0;
    QString currency = QStringLiteral("IQD");
    QString type = PaymentTypes::visit;
    QString date; // day key
    std::optional<QString> visitId;
    std::optional<QString> queueEntryId; // a visit fee: the queue entry whose visit it charges
    std::optional<QString> saleId;
    std::optional<QString> treatmentId; // when the money went to a single treatment
    std::optional<QString> doctorId; // the doctor credited
    std::optional<QString> doctorName;
    QList<PaymentAllocation> allocations;
    std::optional<QString> collectorName;
    QString createdBy;
    QDateTime createdAt;

    static Payment fromFirestore(const QString& id, const ValueMap& data);
    // Create stamps createdAt with the server time; Rewrite leaves it out so a merge keeps the stored one.
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    bool isTreatment() const { return type == PaymentTypes::treatment; }
    bool isSale() const { return type == PaymentTypes::sale; }
    // The type, with every word outside the four counted as a visit fee.
    QString source() const;
};

} // namespace models
