/*
 * Converts a visit's vital signs and the clinic's settings for them between stored maps and typed
 * structs. Numbers pass through readVitalNumber and lists of signs and conditions through
 * readDefinitions, which falls back to the built-in lists. The nine built-in readings have their
 * own fields while other ids go to customValues; valueFor and setValue hide that split behind a
 * sign id, and values, isEmpty and applyEdit build on them. A new built-in sign therefore has to
 * be added to the key constants, the built-in list, fromMap, toMap, both id chains and applyEdit
 * together.
 */
#include "models/vital_signs.h"

#include "models/record_lists.h"
#include "models/record_mapping.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <limits>

namespace models {

namespace {

const QString kVitalId = QStringLiteral("id");
const QString kVitalName = QStringLiteral("name");
const QString kUnit = QStringLiteral("unit");
const QString kNormalMin = QStringLiteral("normalMin");
const QString kNormalMax = QStringLiteral("normalMax");
const QString kValues = QStringLiteral("values");
const QString kDefinitions = QStringLiteral("definitions");
const QString kChecklistItems = QStringLiteral("checklistItems");
const QString kChecklistDefinitions = QStringLiteral("checklistDefinitions");
const QString kEnabled = QStringLiteral("enabled");
const QString kChecklists = QStringLiteral("checklists");
const QString kVitalSigns = QStringLiteral("vitalSigns");

// These ids are both the top-level keys of the readings and the keys inside the "values" map. They
// must equal the ids spelled out in builtInVitalSigns, or a reading would be filed as a custom
// one.
const QString kSystolic = QStringLiteral("bloodPressureSystolic");
const QString kDiastolic = QStringLiteral("bloodPressureDiastolic");
const QString kTemperature = QStringLiteral("temperature");
const QString kPulse = QStringLiteral("pulse");
const QString kWeight = QStringLiteral("weight");
const QString kHeight = QStringLiteral("height");
const QString kSpO2 = QStringLiteral("spO2");
const QString kBloodSugar = QStringLiteral("bloodSugar");
const QString kRespiratoryRate = QStringLiteral("respiratoryRate");

// A missing key and an unreadable value both come back as nothing. VitalSigns::fromMap uses this
// for readings as well as for bounds.
std::optional<double> boundOf(const cloud::ValueMap& m, const QString& key)
{
    const auto it = m.constFind(key);
    return it == m.constEnd() ? std::nullopt : readVitalNumber(*it);
}

// Definitions read from storage: a list gives its complete map entries (both id and name set); anything
// else gives the fallback list.
template <class Def>
QList<Def> readDefinitions(const cloud::ValueMap& m, const QString& key, const QList<Def>& fallback)
{
    const auto it = m.constFind(key);
    if (it == m.constEnd() || !it->isArray())
        return fallback;
    // A stored list that is empty, or whose entries are all incomplete, gives an empty list and
    // not the fallback, so a clinic can have no signs at all.
    QList<Def> out;
    for (const cloud::Value& e : it->toList()) {
        if (!e.isMap())
            continue;
        Def d = Def::fromMap(e.toMap());
        if (!d.id.isEmpty() && !d.name.isEmpty())
            out << d;
    }
    return out;
}

std::optional<int> roundedReading(std::optional<double> d)
{
    // The finite check has to come before the range check: NaN compares false with both limits and
    // would otherwise reach the conversion to int.
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    const double rounded = std::round(*d); // halves away from zero
    // A reading no whole number can hold is no reading (converting it would be undefined).
    if (rounded < double(std::numeric_limits<int>::min()) || rounded > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(rounded);
}

std::optional<double> asDouble(std::optional<int> i)
{
    return i ? std::optional<double>(*i) : std::nullopt;
}

// An absent reading is written as a default-constructed Value, so its key still appears in the map
// that toMap returns.
cloud::Value intOrNull(std::optional<int> i)
{
    return i ? cloud::Value(*i) : cloud::Value();
}

} // namespace

// ---- definitions ------------------------------------------------------------------------------------------

VitalSignDefinition VitalSignDefinition::fromMap(const cloud::ValueMap& m)
{
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration. Swapping the two bounds or two of the texts would still compile.
    return {readText(m, kVitalId), readText(m, kVitalName), readText(m, kUnit), boundOf(m, kNormalMin),
            boundOf(m, kNormalMax)};
}

cloud::ValueMap VitalSignDefinition::toMap() const
{
    return {{kVitalId, id}, {kVitalName, name}, {kUnit, unit}, {kNormalMin, optionalDoubleValue(normalMin)},
            {kNormalMax, optionalDoubleValue(normalMax)}};
}

VitalSignDefinition VitalSignDefinition::copyWith(const Changes& c) const
{
    VitalSignDefinition copy = *this;
    // The separate clear flags are needed because an absent bound in the changes already means
    // "keep". With a minimum of 60, a change to 50 gives 50, no change gives 60, and clearMin
    // gives none even if 50 is passed along with it.
    copy.normalMin = c.clearMin ? std::nullopt : (c.normalMin ? c.normalMin : normalMin);
    copy.normalMax = c.clearMax ? std::nullopt : (c.normalMax ? c.normalMax : normalMax);
    return copy;
}

VitalChecklistDefinition VitalChecklistDefinition::fromMap(const cloud::ValueMap& m)
{
    return {readText(m, kVitalId), readText(m, kVitalName)};
}

cloud::ValueMap VitalChecklistDefinition::toMap() const
{
    return {{kVitalId, id}, {kVitalName, name}};
}

const QList<VitalSignDefinition>& builtInVitalSigns()
{
    // Literals, not the key constants above: the list can be asked for while other files are still
    // initialising their statics (a process-wide settings object), before those constants exist.
    static const QList<VitalSignDefinition> signs{
        {QStringLiteral("bloodPressureSystolic"), QStringLiteral("Blood Pressure (Systolic)"), QStringLiteral("mmHg"),
         90, 120},
        {QStringLiteral("bloodPressureDiastolic"), QStringLiteral("Blood Pressure (Diastolic)"),
         QStringLiteral("mmHg"), 60, 80},
        {QStringLiteral("temperature"), QStringLiteral("Temperature"), QStringLiteral("°C"), 36.1, 37.2},
        {QStringLiteral("pulse"), QStringLiteral("Pulse"), QStringLiteral("bpm"), 60, 100},
        {QStringLiteral("weight"), QStringLiteral("Weight"), QStringLiteral("kg"), std::nullopt, std::nullopt},
        {QStringLiteral("height"), QStringLiteral("Height"), QStringLiteral("cm"), std::nullopt, std::nullopt},
        {QStringLiteral("spO2"), QStringLiteral("SpO2"), QStringLiteral("%"), 95, 100},
        {QStringLiteral("bloodSugar"), QStringLiteral("Blood Sugar"), QStringLiteral("mg/dL"), 70, 140},
        {QStringLiteral("respiratoryRate"), QStringLiteral("Respiratory Rate"), QStringLiteral("breaths/min"), 12,
         20},
    };
    return signs;
}

// Built on the first call and from literals, like the list above. Default member initialisers in
// the header call both functions, so even an object made during static initialisation gets
// complete lists.
const QList<VitalChecklistDefinition>& builtInVitalChecklist()
{
    static const QList<VitalChecklistDefinition> conditions{
        {QStringLiteral("diabetes"), QStringLiteral("Diabetes")},
        {QStringLiteral("hypertension"), QStringLiteral("Hypertension")},
        {QStringLiteral("cardiac"), QStringLiteral("Cardiac")},
        {QStringLiteral("thyroid"), QStringLiteral("Thyroid")},
        {QStringLiteral("smoking"), QStringLiteral("Smoking")},
        {QStringLiteral("pregnancy"), QStringLiteral("Pregnancy")},
        {QStringLiteral("asthma"), QStringLiteral("Asthma")},
        {QStringLiteral("renal"), QStringLiteral("Renal Disease")},
    };
    return conditions;
}

bool isBuiltInVitalSign(const QString& id)
{
    for (const VitalSignDefinition& d : builtInVitalSigns()) {
        if (d.id == id)
            return true;
    }
    return false;
}

std::optional<double> readVitalNumber(const cloud::Value& v)
{
    if (v.isNumber())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        // The C locale keeps the decimal sign a point whatever the user's language, so " 36.6 "
        // reads as 36.6 everywhere. A blank text fails the conversion and gives no reading, not
        // zero.
        const double d = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

// ---- readings ---------------------------------------------------------------------------------------------

VitalSigns VitalSigns::fromMap(const cloud::ValueMap& m)
{
    VitalSigns v;
    // Holds every readable entry of "values", built-in and custom alike; unreadable entries are
    // dropped one by one without failing the record.
    QMap<QString, double> stored;
    const auto valuesIt = m.constFind(kValues);
    if (valuesIt != m.constEnd() && valuesIt->isMap()) {
        const cloud::ValueMap values = valuesIt->toMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (const auto d = readVitalNumber(it.value()))
                stored.insert(it.key(), *d);
        }
    }
    v.definitions = readDefinitions(m, kDefinitions, builtInVitalSigns());
    v.checklistDefinitions = readDefinitions(m, kChecklistDefinitions, builtInVitalChecklist());
    // Only ids outside the built-in nine become custom readings; a built-in id serves below as the
    // fallback for its own field, so it is never held twice. The test uses the built-in list and
    // not this record's definitions, so a custom reading survives even when its definition is
    // gone.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!isBuiltInVitalSign(it.key()))
            v.customValues.insert(it.key(), it.value());
    }
    // The top-level key wins, and the "values" entry is used only when that key is missing or
    // unreadable. A pulse of "n/a" beside a "values" entry of 72 gives 72.
    auto reading = [&](const QString& key) -> std::optional<double> {
        if (const auto own = boundOf(m, key))
            return own;
        return stored.contains(key) ? std::optional<double>(stored.value(key)) : std::nullopt;
    };
    // Rounding happens after the source is chosen, so a top-level number too large for an int
    // leaves the field empty and does not fall back to "values". Temperature, weight, height and
    // blood sugar keep their decimals.
    v.bloodPressureSystolic = roundedReading(reading(kSystolic));
    v.bloodPressureDiastolic = roundedReading(reading(kDiastolic));
    v.temperature = reading(kTemperature);
    v.pulse = roundedReading(reading(kPulse));
    v.weight = reading(kWeight);
    v.height = reading(kHeight);
    v.spO2 = roundedReading(reading(kSpO2));
    v.bloodSugar = reading(kBloodSugar);
    v.respiratoryRate = roundedReading(reading(kRespiratoryRate));
    const cloud::ValueMap items = readMap(m, kChecklistItems);
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        v.checklistItems.insert(it.key(), boolOf(it.value(), kChecklistItems + QLatin1Char('.') + it.key()));
    return v;
}

cloud::ValueMap VitalSigns::toMap() const
{
    // Readings are written twice, under their own keys and in "values", both from the same fields
    // so that they agree. A built-in reading whose sign is not among the definitions appears under
    // its own key only, because values() goes by the definitions.
    cloud::ValueMap values;
    const QMap<QString, double> all = this->values();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        values.insert(it.key(), it.value());
    cloud::ValueMap items;
    for (auto it = checklistItems.cbegin(); it != checklistItems.cend(); ++it)
        items.insert(it.key(), it.value());
    return {
        {kSystolic, intOrNull(bloodPressureSystolic)},
        {kDiastolic, intOrNull(bloodPressureDiastolic)},
        {kTemperature, optionalDoubleValue(temperature)},
        {kPulse, intOrNull(pulse)},
        {kWeight, optionalDoubleValue(weight)},
        {kHeight, optionalDoubleValue(height)},
        {kSpO2, intOrNull(spO2)},
        {kBloodSugar, optionalDoubleValue(bloodSugar)},
        {kRespiratoryRate, intOrNull(respiratoryRate)},
        {kValues, values},
        {kDefinitions, recordListValue(definitions)},
        {kChecklistItems, items},
        {kChecklistDefinitions, recordListValue(checklistDefinitions)},
    };
}

// Whole-number fields are widened to double so that callers can treat all signs alike. The chain
// must cover the same ids as setValue, or a reading set under an id would not be found again.
std::optional<double> VitalSigns::valueFor(const QString& id) const
{
    if (id == kSystolic)
        return asDouble(bloodPressureSystolic);
    if (id == kDiastolic)
        return asDouble(bloodPressureDiastolic);
    if (id == kTemperature)
        return temperature;
    if (id == kPulse)
        return asDouble(pulse);
    if (id == kWeight)
        return weight;
    if (id == kHeight)
        return height;
    if (id == kSpO2)
        return asDouble(spO2);
    if (id == kBloodSugar)
        return bloodSugar;
    if (id == kRespiratoryRate)
        return asDouble(respiratoryRate);
    // An id that matches none of the nine is looked up as a custom reading; an unknown one gives
    // nothing.
    const auto it = customValues.constFind(id);
    return it == customValues.constEnd() ? std::nullopt : std::optional<double>(*it);
}

void VitalSigns::setValue(const QString& id, std::optional<double> value)
{
    // Used only by the whole-number fields: 98.6 is kept as 99, while temperature, weight, height,
    // blood sugar and custom readings take the value unrounded. An absent value empties a built-in
    // field or removes the custom entry, so customValues never holds a blank reading.
    const std::optional<int> whole = value ? std::optional<int>(int(std::lround(*value))) : std::nullopt;
    if (id == kSystolic)
        bloodPressureSystolic = whole;
    else if (id == kDiastolic)
        bloodPressureDiastolic = whole;
    else if (id == kTemperature)
        temperature = value;
    else if (id == kPulse)
        pulse = whole;
    else if (id == kWeight)
        weight = value;
    else if (id == kHeight)
        height = value;
    else if (id == kSpO2)
        spO2 = whole;
    else if (id == kBloodSugar)
        bloodSugar = value;
    else if (id == kRespiratoryRate)
        respiratoryRate = whole;
    else if (value)
        customValues.insert(id, *value);
    else
        customValues.remove(id);
}

// If the view changed the pulse from 72 to 80 while this record already holds 75, the result is
// 80; a temperature equal in both copies leaves this record's own temperature alone. The
// definitions of signs and conditions are not carried over.
void VitalSigns::applyEdit(const VitalSigns& before, const VitalSigns& after)
{
    QStringList ids { kSystolic, kDiastolic, kTemperature, kPulse, kWeight, kHeight, kSpO2, kBloodSugar,
        kRespiratoryRate };
    // Custom ids come from both copies, since a removed reading is found only in the earlier one
    // and an added reading only in the later one. Ids present in both would otherwise be handled
    // twice.
    ids << before.customValues.keys() << after.customValues.keys();
    ids.removeDuplicates();
    for (const QString& id : ids) {
        // Nothing here means the view cleared the reading, and setValue then clears it in this
        // record too.
        const std::optional<double> now = after.valueFor(id);
        if (before.valueFor(id) != now)
            setValue(id, now);
    }
    QStringList ticks = before.checklistItems.keys() + after.checklistItems.keys();
    ticks.removeDuplicates();
    for (const QString& id : ticks) {
        // A missing tick reads as false, so a missing entry and a stored false count as equal.
        // Unticking stores false and keeps the key.
        const bool now = after.checklistItems.value(id);
        if (before.checklistItems.value(id) != now)
            checklistItems.insert(id, now);
    }
}

QMap<QString, double> VitalSigns::values() const
{
    // Starts with all custom readings, including those without a definition, then adds the
    // built-in ones that the definitions list. A built-in reading whose sign is not listed is left
    // out.
    QMap<QString, double> out = customValues;
    for (const VitalSignDefinition& d : definitions) {
        if (const auto value = valueFor(d.id))
            out.insert(d.id, *value);
    }
    return out;
}

// Goes by values(), so a built-in reading outside the definitions does not count. Conditions
// stored as false do not count either; a single ticked one does.
bool VitalSigns::isEmpty() const
{
    if (!values().isEmpty())
        return false;
    for (bool ticked : checklistItems) {
        if (ticked)
            return false;
    }
    return true;
}

QString VitalSigns::checklistNameFor(const QString& id) const
{
    for (const VitalChecklistDefinition& d : checklistDefinitions) {
        if (d.id == id)
            return d.name;
    }
    // A condition that is no longer defined is shown by its id.
    return id;
}

// ---- clinic settings --------------------------------------------------------------------------------------

VitalSignsSettings VitalSignsSettings::fromConfig(const cloud::ValueMap& config)
{
    // A missing or non-map entry gives the defaults: disabled, with the built-in lists. The
    // conditions are stored here under "checklists", whereas a visit stores them under
    // "checklistDefinitions".
    const auto it = config.constFind(kVitalSigns);
    if (it == config.constEnd() || !it->isMap())
        return VitalSignsSettings();
    const cloud::ValueMap m = it->toMap();
    VitalSignsSettings s;
    s.enabled = readTrueFlag(m, kEnabled);
    s.definitions = readDefinitions(m, kDefinitions, builtInVitalSigns());
    s.checklists = readDefinitions(m, kChecklists, builtInVitalChecklist());
    return s;
}

// Gives only the inner value, so the caller must place it under "vitalSigns" for fromConfig to
// find it.
cloud::ValueMap VitalSignsSettings::toMap() const
{
    return {{kEnabled, enabled}, {kDefinitions, recordListValue(definitions)},
            {kChecklists, recordListValue(checklists)}};
}

VitalSignsSettings VitalSignsSettings::copyWith(const Changes& c) const
{
    VitalSignsSettings copy = *this;
    // Only an absent change keeps the old value: a given false switches the feature off, and a
    // given empty list replaces the old one.
    copy.enabled = c.enabled.value_or(enabled);
    if (c.definitions)
        copy.definitions = *c.definitions;
    if (c.checklists)
        copy.checklists = *c.checklists;
    return copy;
}

QString compactVitalNumber(double number)
{
    // The size limit lies just below the largest qint64, about 9.22e18, so the conversion stays
    // defined. Going through an integer also turns -0.0 into "0".
    if (std::isfinite(number) && number == std::round(number) && std::fabs(number) < 9.2e18)
        return QString::number(qint64(std::round(number)));
    // The 'f' format avoids exponents: 0.00001 stays "0.00001" and does not become "1e-05". NaN,
    // infinities and whole numbers beyond the limit end up here too.
    return QString::number(number, 'f', QLocale::FloatingPointShortest);
}

} // namespace models
