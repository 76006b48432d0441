#pragma once

#include "models/record_mapping.h"
#include "models/treatment.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

namespace models {

enum class ToothStatus { healthy, caries, filled, rootCanal, crown, needsExtraction, missing, implant };
enum class ToothSurface { mesial, occlusal, distal, buccal, lingual }; // stored as "M", "O", "D", "B", "L"
// Which arches a chart shows: adult teeth, child teeth, or both.
enum class Dentition { permanent, primary, both };

ToothStatus toothStatusFromString(const QString& text); // any other text: healthy
QString toothStatusName(ToothStatus status);
std::optional<ToothSurface> toothSurfaceFromString(const QString& text); // any other text: none
QString toothSurfaceName(ToothSurface surface);

bool showsPrimary(Dentition dentition);
bool showsPermanent(Dentition dentition);
QSet<Dentition> arches(Dentition dentition);
Dentition dentitionFromArches(const QSet<Dentition>& arches, Dentition fallback);

// One tooth's state where it differs from healthy.
struct ToothRecord {
    ToothStatus status = ToothStatus::healthy;
    QList<ToothSurface> surfaces; // in recorded order
    std::optional<QString> note;
    std::optional<QDateTime> updatedAt; // when the tooth was last charted

    static ToothRecord fromMap(const ValueMap& data);
    // updatedAt is written as this device's clock at the moment of writing, not the held time.
    ValueMap toMap() const;
    bool isEmpty() const;
};

// A patient's tooth chart (patients/{patientId}/care/chart), keyed by FDI tooth number.
struct ToothChart {
    QMap<int, ToothRecord> teeth;
    std::optional<QDateTime> updatedAt;

    static ToothChart fromMap(const ValueMap& data);
    // A missing chart document is the empty chart.
    template <class Snapshot>
    static ToothChart fromDoc(const Snapshot& doc)
    {
        return doc.exists() ? fromMap(doc.data()) : ToothChart();
    }

    ToothRecord operator[](int tooth) const { return teeth.value(tooth); }
    bool isEmpty() const { return teeth.isEmpty(); }
    // A copy with that tooth set (an empty record removes it), stamped now.
    ToothChart withTooth(int tooth, const ToothRecord& record) const;

    static std::optional<int> ageFromDateOfBirth(const std::optional<QString>& dateOfBirth,
                                                 const QDateTime& on = QDateTime::currentDateTime());
    static Dentition dentitionForAge(std::optional<int> age);
    static bool canChooseDentition(std::optional<int> age);
};

// The tooth status a completed procedure leaves, or none for procedures that do not change the chart.
std::optional<ToothStatus> procedureToothStatus(const QString& code);
// Whether a procedure is done on particular teeth; codes a clinic adds count as such.
bool procedureNeedsTooth(const QString& code);
// The chart as shown: completed procedures put their effect on their teeth, except where a tooth was charted
// by hand after the procedure. For display only, never written.
ToothChart chartWithProcedureEffects(const ToothChart& chart, const QList<Treatment>& treatments);

} // namespace models
