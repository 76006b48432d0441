/*
 * Maps patient documents to Patient records and back, and derives the age, the initials and the
 * printed birth date from them. Allergies and referral take a special path: each is stored as
 * joined text and as an array of lines, and reading has to decide which of the two to believe. The
 * name helpers at the end hold that rule, and fromFirestore and toMap both go through them. Age is
 * worked out from the birth-date text on each call, so it is never stored.
 */
#include "models/patient.h"

#include "utils/date_helpers.h"

namespace models {

namespace {

const QString kSeparator = QStringLiteral(" • ");

QStringList trimmedNonBlank(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QStringList nonBlankTextForms(const cloud::ValueList& list)
{
    QStringList out;
    for (const cloud::Value& e : list)
        out << textForm(e);
    // Entries that are not text are turned into text first, then blanks are dropped, so one odd
    // entry does not lose the list.
    return trimmedNonBlank(out);
}

cloud::Value patientValue(const cloud::ValueMap& m, const QString& key)
{
    return m.value(key);
}

// The first character as a whole code point, upper-cased.
QString firstLetter(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // A character outside the basic plane takes two QChars; taking only the first would leave half
    // a character.
    const qsizetype n = (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) ? 2 : 1;
    return text.left(n).toUpper();
}

} // namespace

std::optional<int> ageFromDateOfBirth(const std::optional<QString>& dateOfBirth, const QDateTime& on)
{
    const auto birth = utils::parseIsoDateTime(dateOfBirth.value_or(QString()).trimmed());
    if (!birth)
        return std::nullopt;
    const QDate b = birth->date();
    // The moment is converted to local time because a birthday starts at local midnight, while the
    // birth date is used as written.
    const QDate o = on.toLocalTime().date();
    if (*birth > on)
        return std::nullopt;
    int age = o.year() - b.year();
    // The year difference is one too high until the birthday is reached. Born 1990-03-15 and asked
    // on 2024-03-14: 2024 - 1990 = 34, the month is equal and 14 < 15, so the age is 33. Someone
    // born on 29 February turns a year older on 1 March in a common year.
    if (b.month() > o.month() || (b.month() == o.month() && o.day() < b.day()))
        --age;
    return age < 0 ? std::nullopt : std::optional<int>(age);
}

Patient Patient::fromFirestore(const QString& id, const cloud::ValueMap& data)
{
    namespace K = PatientKeys;
    Patient p;
    p.id = id;
    p.patientNumber = readText(data, K::patientNumber);
    // A document without a number shows the start of its id instead: "ab12cd34" gives "AB12CD".
    // Writing the record back then stores that as its number.
    if (p.patientNumber.isEmpty())
        p.patientNumber = id.left(6).toUpper();
    p.fullName = readText(data, K::fullName);
    p.phone = readText(data, K::phone);
    p.dateOfBirth = readOptionalText(data, K::dateOfBirth);
    p.gender = readOptionalText(data, K::gender);
    p.bloodType = readOptionalText(data, K::bloodType);
    p.location = readOptionalTrimmedText(data, K::location);
    p.maritalStatus = readOptionalText(data, K::maritalStatus);
    p.allergies = namesFromRecord(patientValue(data, K::allergies), patientValue(data, linesField(K::allergies)));
    p.notes = readOptionalText(data, K::notes);
    p.activeMedications = readTextList(data, K::activeMedications);
    p.chronicConditions = readTextList(data, K::chronicConditions);
    p.visitPrice = readOptionalDouble(data, K::visitPrice);
    p.referral = namesFromRecord(patientValue(data, K::referral), patientValue(data, linesField(K::referral)));
    p.createdAt = readTime(data, K::createdAt);
    // Only a stored true sets the flag; an absent key or a value of another type leaves it false.
    p.portalLoginPending = data.value(K::portalLoginPending) == cloud::Value(true);
    return p;
}

cloud::ValueMap Patient::toMap(WriteKind kind) const
{
    namespace K = PatientKeys;
    // The lower-case name is derived from fullName on each write and is not read back into the
    // record.
    cloud::ValueMap m{
        {K::patientNumber, patientNumber},
        {K::fullName, fullName},
        {K::fullNameLower, fullName.toLower()},
        {K::phone, phone},
        {K::dateOfBirth, optionalTextValue(dateOfBirth)},
        {K::gender, optionalTextValue(gender)},
        {K::bloodType, optionalTextValue(bloodType)},
        {K::location, optionalTextValue(location)},
        {K::maritalStatus, optionalTextValue(maritalStatus)},
        {K::notes, optionalTextValue(notes)},
        {K::activeMedications, textListValue(activeMedications)},
        {K::chronicConditions, textListValue(chronicConditions)},
        {K::visitPrice, optionalDoubleValue(visitPrice)},
    };
    m.insert(namesToRecord(K::allergies, allergies));
    m.insert(namesToRecord(K::referral, referral));
    putCreationTime(m, K::createdAt, kind);
    return m;
}

Patient Patient::copyWith(const Changes& c) const
{
    Patient copy = *this;
    // An unset change keeps the current list, while a set but empty one clears it.
    copy.activeMedications = c.activeMedications.value_or(activeMedications);
    copy.allergies = c.allergies.value_or(allergies);
    copy.chronicConditions = c.chronicConditions.value_or(chronicConditions);
    copy.referral = c.referral.value_or(referral);
    return copy;
}

std::optional<int> Patient::age() const
{
    return ageAt(QDateTime::currentDateTime());
}

std::optional<int> Patient::ageAt(const QDateTime& on) const
{
    return ageFromDateOfBirth(dateOfBirth, on);
}

QString Patient::ageWithBirthDate() const
{
    const auto years = age();
    const QString day = utils::showStoredDay(dateOfBirth);
    if (years && !day.isEmpty())
        return QString::number(*years) + QStringLiteral(" (") + day + QLatin1Char(')');
    if (!day.isEmpty())
        return day;
    if (years)
        return QString::number(*years);
    return QStringLiteral("—");
}

QString Patient::initials() const
{
    // The trimmed name throughout: a name stored with a leading blank still gives its first letter.
    const QString name = fullName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    // Inner double blanks produce empty pieces, but the trim ensures that the first and last
    // pieces are not empty. "aa bb cc" gives "AC"; middle names are ignored.
    const QStringList pieces = name.split(QLatin1Char(' '));
    if (pieces.size() < 2)
        return firstLetter(name);
    return firstLetter(pieces.first()) + firstLetter(pieces.last());
}

QStringList Patient::namesFromRecord(const cloud::Value& text, const cloud::Value& lines)
{
    // The array keeps names that the text alone would break: "Nuts, raw" as a single line stays
    // one name, but split from text it becomes two.
    if (lines.isArray()) {
        const QStringList fromLines = nonBlankTextForms(lines.toList());
        const auto joined = namesToStored(fromLines);
        const bool textAbsent = isAbsent(text);
        // The lines are believed only if joining them gives exactly the stored text, or if both
        // sides are empty. With lines "Dust" and "Nuts" but the text changed to "Dust", the array
        // is out of date and the text is used. Absent text beside filled lines likewise gives no
        // names.
        if ((textAbsent && !joined) || (text.isString() && joined && *joined == text.toString()))
            return fromLines;
    }
    return namesFromStored(text);
}

QStringList Patient::namesFromStored(const cloud::Value& value)
{
    if (value.isArray())
        return nonBlankTextForms(value.toList());
    if (!value.isString())
        return {};
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // The comma splits only text that holds no bullet separator, so in "Nuts, raw • Dust" the
    // comma stays part of the first name.
    return trimmedNonBlank(text.contains(kSeparator) ? text.split(kSeparator) : text.split(QLatin1Char(',')));
}

std::optional<QString> Patient::namesToStored(const QStringList& names)
{
    const QStringList kept = trimmedNonBlank(names);
    // No names left means no value, which namesToRecord writes as null rather than as empty text.
    return kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.join(kSeparator));
}

cloud::ValueMap Patient::namesToRecord(const QString& key, const QStringList& names)
{
    // Both forms come from the same trimmed names and must be written together; updating one key
    // alone makes namesFromRecord ignore the lines.
    return {{key, optionalTextValue(namesToStored(names))}, {linesField(key), textListValue(trimmedNonBlank(names))}};
}

QString Patient::linesField(const QString& key)
{
    return key + QStringLiteral("Lines");
}

} // namespace models
