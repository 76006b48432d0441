#pragma once

#include "models/record_mapping.h"

#include <QList>
#include <QString>
#include <optional>

namespace models {

// How much of a patient's name the waiting-room display shows.
namespace DisplayNameModes {
inline const QString none = QStringLiteral("none");
inline const QString shortName = QStringLiteral("short");
inline const QString full = QStringLiteral("full");
} // namespace DisplayNameModes

// A title and a body the display shows in turn.
struct DisplayMessage {
    QString title;
    QString body;

    static DisplayMessage fromMap(const ValueMap& data); // any stored value turned into text
    ValueMap toMap() const; // both trimmed
    bool isEmpty() const;
};

// What the waiting-room display window shows (clinic_settings/display). A missing document is read as the
// empty map: enabled, no messages, full names.
struct DisplaySettings {
    bool enabled = true;
    QList<DisplayMessage> messages; // empty ones are dropped on reading and on writing
    QString nameMode = DisplayNameModes::full;

    static DisplaySettings fromMap(const ValueMap& data);
    ValueMap toMap() const;

    std::optional<QString> nameFor(const QString& patientName) const;
    // "First S." from "First Second Third"; one word stays whole; blanks give "".
    static QString shorten(const QString& name);
};

} // namespace models
