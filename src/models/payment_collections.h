#pragma once

#include "models/payment.h"

#include <QMap>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace models {

// The label a procedure payment's money goes under when no allocation names its procedure.
inline const QString unnamedProcedureLabel = QStringLiteral("__procedure__");
inline const QString unknownPatientKey = QStringLiteral("__unknown_patient__");

// Totals of a list of payments.
struct CollectionTotals {
    QMap<QString, double> byProcedure; // procedure money per procedure label
    int freeVisits = 0;
    double invoices = 0;
    int patients = 0; // distinct patient keys
    int payments = 0; // free visits included
    double procedures = 0;
    double total = 0; // visits + procedures + invoices
    double visits = 0;
};

// One patient's row of the collections table.
struct PatientCollections {
    QMap<QString, double> byProcedure;
    int freeVisits = 0;
    double invoices = 0;
    QString key;
    QString name;
    int payments = 0;
    double procedures = 0;
    double total = 0;
    double visits = 0;
};

// The doctor's name trimmed; nothing when absent or blank.
std::optional<QString> paymentDoctorName(const Payment& payment);
int distinctEarningDoctors(const QList<Payment>& payments);

// The catalogue label of a source key (a payment type): free revisit, procedure, invoice, else visit.
QString sourceKeyLabel(const l10n::AppStrings& strings, const QString& sourceKey);
QString paymentSourceLabel(const l10n::AppStrings& strings, const Payment& payment);

// "id:" + trimmed patient id, else "name:" + trimmed lower-cased name, else the unknown-patient key.
QString patientCollectionKey(const Payment& payment);
CollectionTotals sumCollections(const QList<Payment>& payments);
// Rows by patient key, sorted by total, then payment count (both descending), then name.
QList<PatientCollections> groupPatientCollections(const QList<Payment>& payments, const QString& fallbackName);
// Procedure labels by their summed amount, largest first; ties by name, the unnamed label last.
QStringList procedureColumns(const QList<PatientCollections>& rows);

} // namespace models
