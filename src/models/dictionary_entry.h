#pragma once
// One line the learned-lines dictionary of the visit note editor has remembered for a paper. Kept in a
// local JSON file per paper id, not in the cloud.

#include "platform/cloud/value.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace models {

struct DictionaryEntry {
    QString text;
    qint64 uses = 1;
    QDateTime lastUsed;

    // Nothing for a value that is not a map or a blank text; a text or lastUsed present but not a text
    // throws RecordTypeError.
    static std::optional<DictionaryEntry> fromMap(const cloud::Value& value);
    // The same, reading each distinct lastUsed text once: the lines of one save share their time, and turning
    // a text into a local time asks the system's time zone each time.
    static std::optional<DictionaryEntry> fromMap(const cloud::Value& value, QHash<QString, QDateTime>& times);
    cloud::ValueMap toMap() const; // lastUsed as ISO-8601 local time without a zone mark

    // The entry's identity: lines that differ only in letter case are the same line.
    QString key() const;
    DictionaryEntry renamed(const QString& newText) const;
};

// Whether a typed line is worth remembering: more than two characters once trimmed.
bool isLearnableLine(const QString& line);

} // namespace models
