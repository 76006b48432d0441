#pragma once
// A visit under a patient (patients/{id}/visits) and the blocks of its note (visit items), which live as
// documents of the visit's "items" sub-collection and, while small enough, as an embedded "items" array.

#include "models/record_mapping.h"
#include "models/vital_signs.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace models {

namespace VisitKeys {
inline const QString collection = QStringLiteral("visits");
inline const QString items = QStringLiteral("items"); // sub-collection and embedded array alike
inline const QString date = QStringLiteral("date");
inline const QString hasStructuredItems = QStringLiteral("hasStructuredItems");
inline const QString vitalSigns = QStringLiteral("vitalSigns");
inline const QString isOldRecord = QStringLiteral("isOldRecord");
inline const QString createdAt = QStringLiteral("createdAt");
inline const QString order = QStringLiteral("order");
} // namespace VisitKeys

enum class VisitItemType { note, medicine, test, sonar, xray, other };
enum class ImagingKind { periapical, bitewing, panoramic, cbct };

// "note", "medicine", "test", "sonar", "xray" give their type (exact letter case); anything else other.
VisitItemType visitItemTypeFromString(const QString& text);
QString visitItemTypeName(VisitItemType type);
std::optional<ImagingKind> imagingKindFromString(const QString& text);
QString imagingKindName(ImagingKind kind);
// The item types a visit offers: note, medicine, test, then xray (dental) or sonar (medical), then other.
QList<VisitItemType> visitItemTypesFor(bool dental);

// One point of a handwritten stroke, as fractions (0 to 1) of the drawing pad.
struct HandwritingPoint {
    double x = 0;
    double y = 0;
    bool move = false; // continues a stroke; false for a stroke's first point
    double p = 1; // pressure

    friend bool operator==(const HandwritingPoint&, const HandwritingPoint&) = default;
    static HandwritingPoint fromMap(const cloud::ValueMap& m);
    cloud::ValueMap toMap() const;
};

struct VisitItem {
    QString id; // empty for embedded copies
    VisitItemType type = VisitItemType::other;
    QString title;
    std::optional<QString> textContent;
    std::optional<QString> drawingText;
    std::optional<QString> drawingImageUrl;
    QList<HandwritingPoint> drawingPoints;
    QDateTime createdAt;
    qint64 order = 0;
    std::optional<ImagingKind> imagingKind;
    QList<int> toothNumbers;
    std::optional<QString> paperId;
    std::optional<QString> paperName;
    std::optional<double> fontSize;
    std::optional<double> lineHeight;
    std::optional<QString> align;
    std::optional<QString> formId;
    QMap<QString, QString> formValues;

    friend bool operator==(const VisitItem&, const VisitItem&) = default;
    static VisitItem fromFirestore(const QString& id, const cloud::ValueMap& data);
    static VisitItem fromMap(const cloud::ValueMap& m, const QString& id = QString());
    // For an item document: the creation key as the server-time marker (only on Create).
    cloud::ValueMap toMap(WriteKind kind = WriteKind::Create) const;
    // For the visit's embedded array: the same keys, the creation time as a timestamp of the held time.
    cloud::ValueMap toEmbeddedMap() const;

private:
    cloud::ValueMap mapWithoutCreation() const;
};

struct Visit {
    QString id;
    QString patientId;
    QString doctorId;
    QDateTime date; // the visit's moment; its day is the local calendar day of this time
    std::optional<QString> diagnosis;
    std::optional<QString> prescription;
    std::optional<QString> generalNotes;
    std::optional<QString> handwritingImageUrl;
    bool hasStructuredItems = false;
    std::optional<QString> bookingId;
    std::optional<VitalSigns> vitalSigns;
    bool isOldRecord = false;
    QDateTime createdAt;
    std::optional<QList<VisitItem>> items; // the embedded copies; read only, never written by toMap

    friend bool operator==(const Visit&, const Visit&) = default;
    static Visit fromFirestore(const QString& id, const cloud::ValueMap& data);
    cloud::ValueMap toMap(WriteKind kind = WriteKind::Create) const;
    Visit withId(const QString& newId) const; // the copy has no items
};

} // namespace models
