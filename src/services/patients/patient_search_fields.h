#pragma once
// The search fields every patient document carries so that name and phone searches are plain range and
// array-contains queries: `phoneBare` (the national phone digits) and `nameWordPrefixes` (the first letters of
// every name word after the first), marked by `searchIndexVersion`.

#include "platform/cloud/value.h"

#include <QString>
#include <QStringList>

namespace services {

namespace PatientSearchKeys {
inline const QString phoneBare = QStringLiteral("phoneBare");
inline const QString nameWordPrefixes = QStringLiteral("nameWordPrefixes");
inline const QString searchIndexVersion = QStringLiteral("searchIndexVersion");
// Written by an older program; nothing reads them, they go whenever a name or phone changes.
inline const QString legacyNameTokens = QStringLiteral("searchNameTokens");
inline const QString legacyPhoneTokens = QStringLiteral("searchPhoneTokens");
} // namespace PatientSearchKeys

class PatientSearchFields {
public:
    static constexpr int version = 3;
    // Prefixes of a name word are stored up to this many letters; longer queries ask for this many.
    static constexpr int maxPrefixLength = 6;

    // Trimmed, lower-cased, every run of white space one blank.
    static QString normalizeName(const QString& name);
    // Prefixes of 1 .. min(6, length) letters of every word but the first, no repeats, first-seen order.
    // Lengths count code points: a letter outside the basic plane is one letter, never half of one.
    static QStringList nameWordPrefixes(const QString& name);

    // The first n code points of the text (the whole text when it is shorter).
    static QString leadingCodePoints(const QString& text, int n);
    static int codePointCount(const QString& text);

    // phoneBare, nameWordPrefixes and searchIndexVersion of a name and phone.
    static cloud::ValueMap fieldsFor(const QString& fullName, const QString& phone);
};

} // namespace services
