#pragma once
// The vital signs a clinic records and the yes/no conditions of its checklist, the readings of one visit,
// and the clinic's choice of both (clinic_settings/config, key "vitalSigns").

#include "platform/cloud/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace models {

struct VitalSignDefinition {
    QString id;
    QString name; // shown for a sign that has no catalogue label
    QString unit;
    std::optional<double> normalMin;
    std::optional<double> normalMax;

    friend bool operator==(const VitalSignDefinition&, const VitalSignDefinition&) = default;
    static VitalSignDefinition fromMap(const cloud::ValueMap& m);
    cloud::ValueMap toMap() const;

    // A clear flag makes the bound absent; otherwise a given bound replaces it and none keeps it.
    struct Changes {
        std::optional<double> normalMin;
        std::optional<double> normalMax;
        bool clearMin = false;
        bool clearMax = false;
    };
    VitalSignDefinition copyWith(const Changes& changes) const;
};

struct VitalChecklistDefinition {
    QString id;
    QString name;

    friend bool operator==(const VitalChecklistDefinition&, const VitalChecklistDefinition&) = default;
    static VitalChecklistDefinition fromMap(const cloud::ValueMap& m);
    cloud::ValueMap toMap() const;
};

// The nine built-in signs and eight built-in conditions, in their order; used wherever none are stored.
const QList<VitalSignDefinition>& builtInVitalSigns();
const QList<VitalChecklistDefinition>& builtInVitalChecklist();
bool isBuiltInVitalSign(const QString& id);

// A reading or bound: a number, or a text that reads as a decimal number; nothing otherwise.
std::optional<double> readVitalNumber(const cloud::Value& v);

// The readings of one visit, nested in the visit document under "vitalSigns".
struct VitalSigns {
    std::optional<int> bloodPressureSystolic;
    std::optional<int> bloodPressureDiastolic;
    std::optional<double> temperature;
    std::optional<int> pulse;
    std::optional<double> weight;
    std::optional<double> height;
    std::optional<int> spO2;
    std::optional<double> bloodSugar;
    std::optional<int> respiratoryRate;
    QMap<QString, double> customValues; // readings of the clinic's own signs
    QList<VitalSignDefinition> definitions = builtInVitalSigns(); // the signs in force when taken
    QMap<QString, bool> checklistItems;
    QList<VitalChecklistDefinition> checklistDefinitions = builtInVitalChecklist();

    friend bool operator==(const VitalSigns&, const VitalSigns&) = default;
    static VitalSigns fromMap(const cloud::ValueMap& m);
    cloud::ValueMap toMap() const;

    // Every reading of a sign in force (custom readings first), by sign id.
    QMap<QString, double> values() const;
    std::optional<double> valueFor(const QString& id) const;
    bool isEmpty() const;
    QString checklistNameFor(const QString& id) const;

    // Lays over this record what a view changed from `before` to `after`: each reading and tick that differs
    // between the two. What the view did not change stays as this record holds it, so a view holding an older
    // copy never writes back readings another view has changed since.
    void applyEdit(const VitalSigns& before, const VitalSigns& after);

private:
    void setValue(const QString& id, std::optional<double> value);
};

struct VitalSignsSettings {
    bool enabled = false;
    QList<VitalSignDefinition> definitions = builtInVitalSigns();
    QList<VitalChecklistDefinition> checklists = builtInVitalChecklist();

    // From the clinic configuration map (the whole document, not the "vitalSigns" value).
    static VitalSignsSettings fromConfig(const cloud::ValueMap& config);
    cloud::ValueMap toMap() const;

    struct Changes {
        std::optional<bool> enabled;
        std::optional<QList<VitalSignDefinition>> definitions;
        std::optional<QList<VitalChecklistDefinition>> checklists;
    };
    VitalSignsSettings copyWith(const Changes& changes) const;
};

// 90.0 -> "90", 36.1 -> "36.1": whole numbers without decimals, others in the shortest exact form.
QString compactVitalNumber(double number);

} // namespace models
