#pragma once
// The search fields every patient document carries so that name and phone searches are plain range and
// array-contains queries: `phoneBare` (the national phone digits) and `nameWordPrefixes` (the first letters of
// the name's words), marked by `searchIndexVersion`.
//
// People write one name with different forms of the same letter (Arabic ي and Persian/Kurdish ی, ك and ک,
// ه, ە and ھ, hamza seats, marks, tatweel, joiners). The word prefixes therefore hold each word twice: as
// typed (lower-cased, what programs before the folding ask for, and still ask for) and folded to one form
// per letter (what a search asks for now). The clinic's marker says when every document holds the folded
// forms too.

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
    // Marker field and value: every document's prefixes hold the folded forms as well.
    static constexpr int letterForms = 1;
    // Prefixes of a name word are stored up to this many letters; longer queries ask for this many.
    static constexpr int maxPrefixLength = 6;

    // Trimmed, lower-cased, every run of white space one blank.
    static QString normalizeName(const QString& name);
    // The normalised name with every letter in one form: marks, tatweel, joiners and direction marks
    // dropped, hamza seats to their bare letter, the Arabic and Persian/Kurdish forms of yeh, kaf and heh
    // (with ae, teh marbuta and heh doachashmee) to one, Eastern digits to ASCII, Latin accents dropped.
    static QString searchKey(const QString& text);
    // Prefixes of 1 .. min(6, length) letters: of every word but the first as typed (lower-cased), then of
    // every word folded (searchKey), no repeats, first-seen order. Lengths count code points: a letter
    // outside the basic plane is one letter, never half of one.
    static QStringList nameWordPrefixes(const QString& name);
    // What a name search asks the prefixes for: the first word's first six letters, folded.
    static QString wordQueryPrefix(const QString& query);

    // The first n code points of the text (the whole text when it is shorter).
    static QString leadingCodePoints(const QString& text, int n);
    static int codePointCount(const QString& text);

    // phoneBare, nameWordPrefixes and searchIndexVersion of a name and phone.
    static cloud::ValueMap fieldsFor(const QString& fullName, const QString& phone);
};

} // namespace services
