#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace models {

enum class DentalCaseType { crown, bridge, denture, veneer, nightGuard, ortho };
enum class DentalCaseStage { ordered, inLab, tryIn, ready, delivered };

// Any other text is no case type at all, not a default one.
std::optional<DentalCaseType> dentalCaseTypeFromString(const QString& text);
QString dentalCaseTypeName(DentalCaseType type);
DentalCaseStage dentalCaseStageFromString(const QString& text); // any other text: ordered
QString dentalCaseStageName(DentalCaseStage stage);
QString dentalCaseStageLabel(const l10n::AppStrings& strings, DentalCaseStage stage);

namespace LabTestStatus {
inline const QString pending = QStringLiteral("pending");
inline const QString completed = QStringLiteral("completed");
} // namespace LabTestStatus

namespace LabTestKinds {
inline const QString test = QStringLiteral("test");
inline const QString dentalCase = QStringLiteral("dental_case");
} // namespace LabTestKinds

// One order sent from a visit to the laboratory (patients/{patientId}/lab_tests/{id}): a plain test, or in
// dental clinics a lab case followed through its stages.
struct LabTest {
    QString id;
    QString patientId;
    QString visitId; // the visit that ordered it
    QString testName; // or the case description
    std::optional<QString> result;
    std::optional<QString> normalRange;
    QString status = LabTestStatus::pending;
    bool isAbnormal = false;
    QDateTime orderedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> resultImageUrl; // first result image
    std::optional<QString> cloudinaryPublicId;
    // All result images; older one-image documents read as a list of their single image.
    std::optional<QStringList> resultImageUrls;
    std::optional<QStringList> cloudinaryPublicIds;
    std::optional<QString> patientName;
    std::optional<QString> labId; // the lab user the order is addressed to
    std::optional<QString> labName;
    QString kind = LabTestKinds::test;
    std::optional<DentalCaseType> caseType;
    DentalCaseStage stage = DentalCaseStage::ordered;
    QList<int> toothNumbers;
    std::optional<QString> shade;
    std::optional<QString> material;
    std::optional<QDateTime> impressionDate;
    std::optional<QDateTime> dueDate;
    std::optional<QString> caseNotes;

    static LabTest fromFirestore(const QString& id, const ValueMap& data);
    // A plain test is written without the kind and without any of the dental keys.
    ValueMap toMap() const;
    LabTest copyWith(const QString& newId) const;

    bool isDentalCase() const { return kind == LabTestKinds::dentalCase; }
};

} // namespace models
