#pragma once

#include "platform/cloud/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace models {

enum class TreatmentStatus { planned, inProgress, completed, cancelled };

QString treatmentStatusName(TreatmentStatus status); // wire name: "planned", "in_progress", ...
TreatmentStatus treatmentStatusFromString(const QString& text); // anything else: planned

// One procedure of a patient (patients/{patientId}/treatments/{id}), planned or performed, with its money.
struct Treatment {
    QString id; // "" until added; never written into the map
    QString patientId;
    QString procedureCode;
    QString procedureName;
    double price = 0;
    double discount = 0; // also a written-off remainder
    QString currency = QStringLiteral("IQD");
    double paidAmount = 0; // sum of the payment shares allocated to it
    std::optional<QString> doctorName;
    QList<int> toothNumbers; // FDI
    QStringList surfaces; // surface letters, kept as read
    TreatmentStatus status = TreatmentStatus::planned;
    std::optional<QString> visitId;
    std::optional<QString> doctorId;
    std::optional<QString> notes;
    QDateTime plannedAt;
    std::optional<QDateTime> completedAt;

    friend bool operator==(const Treatment&, const Treatment&) = default;
    static Treatment fromFirestore(const QString& id, const cloud::ValueMap& data);
    cloud::ValueMap toMap() const;
    // Fields copyWith may replace; a field left out keeps its value
    // (patientId, currency, surfaces and plannedAt are always kept).
    struct Changes {
        std::optional<QString> id;
        std::optional<QString> procedureCode;
        std::optional<QString> procedureName;
        std::optional<double> price;
        std::optional<double> discount;
        std::optional<double> paidAmount;
        std::optional<QString> doctorName;
        std::optional<QList<int>> toothNumbers;
        std::optional<TreatmentStatus> status;
        std::optional<QString> visitId;
        std::optional<QString> doctorId;
        std::optional<QString> notes;
        std::optional<QDateTime> completedAt;
    };
    Treatment copyWith(const Changes& changes) const;

    double netPrice() const; // max(0, price - discount)
    double outstanding() const;
    bool unpaid() const;
    bool isSettled() const;
};


} // namespace models
