#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace models {

// Stored keys of a patient document, shared with the patient registry that updates single fields.
namespace PatientKeys {
inline const QString collection = QStringLiteral("patients");
inline const QString patientNumber = QStringLiteral("patientNumber");
inline const QString fullName = QStringLiteral("fullName");
inline const QString fullNameLower = QStringLiteral("fullNameLower");
inline const QString phone = QStringLiteral("phone");
inline const QString dateOfBirth = QStringLiteral("dateOfBirth");
inline const QString gender = QStringLiteral("gender");
inline const QString bloodType = QStringLiteral("bloodType");
inline const QString location = QStringLiteral("location");
inline const QString maritalStatus = QStringLiteral("maritalStatus");
inline const QString allergies = QStringLiteral("allergies");
inline const QString notes = QStringLiteral("notes");
inline const QString activeMedications = QStringLiteral("activeMedications");
inline const QString chronicConditions = QStringLiteral("chronicConditions");
inline const QString visitPrice = QStringLiteral("visitPrice");
inline const QString referral = QStringLiteral("referral");
inline const QString createdAt = QStringLiteral("createdAt");
// Set while the patient's portal login is still to be made (written by the portal-account service only).
inline const QString portalLoginPending = QStringLiteral("portalLoginPending");
} // namespace PatientKeys

// Whole years from a birth-date text ("yyyy-MM-dd", a time part allowed) to `on`; nothing for a blank or
// unreadable text or a birth date after `on`.
std::optional<int> ageFromDateOfBirth(const std::optional<QString>& dateOfBirth,
                                      const QDateTime& on = QDateTime::currentDateTime());

// One document of "patients": the clinic's registration of a person with the medical facts the visit
// note and the printouts show.
struct Patient {
    QString id;
    QString patientNumber;
    QString fullName;
    QString phone;
    std::optional<QString> dateOfBirth; // a day key
    std::optional<QString> gender;
    std::optional<QString> bloodType;
    std::optional<QString> location;
    std::optional<QString> maritalStatus;
    QStringList allergies;
    std::optional<QString> notes;
    QStringList activeMedications;
    QStringList chronicConditions;
    std::optional<double> visitPrice;
    QStringList referral;
    QDateTime createdAt;
    bool portalLoginPending = false; // read only: toMap never writes it

    static Patient fromFirestore(const QString& id, const cloud::ValueMap& data);
    // Every key, absent values as null; the creation key only for a new document (see WriteKind).
    cloud::ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    struct Changes {
        std::optional<QStringList> activeMedications;
        std::optional<QStringList> allergies;
        std::optional<QStringList> chronicConditions;
        std::optional<QStringList> referral;
    };
    Patient copyWith(const Changes& changes) const;

    std::optional<int> age() const;
    std::optional<int> ageAt(const QDateTime& on) const;
    QString ageWithBirthDate() const; // "34 (15/03/1990)", or the part there is, or "—"
    QString initials() const; // one or two capitals, or "?"

    // Name lists (allergies, referral) are stored twice: joined with " • " under the key, and as an array
    // under the key + "Lines", used only while it agrees with the joined text.
    static QStringList namesFromRecord(const cloud::Value& text, const cloud::Value& lines);
    static QStringList namesFromStored(const cloud::Value& value);
    static std::optional<QString> namesToStored(const QStringList& names);
    static cloud::ValueMap namesToRecord(const QString& key, const QStringList& names);
    static QString linesField(const QString& key);
};

} // namespace models
