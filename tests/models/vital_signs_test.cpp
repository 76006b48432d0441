/*
 * Checks vital sign readings, the definitions that name and bound them, the settings that choose
 * them, and the labels shown for them. Definitions steer the rest: they decide which built-in
 * readings count as values and whether a set is empty, and they supply the bounds for the range
 * text. Numbers are read leniently, while checklist answers are strict.
 */
#include "l10n/app_strings.h"
#include "models/record_mapping.h"
#include "models/vital_sign_labels.h"
#include "models/vital_signs.h"
#include "support/test_registry.h"
#include "utils/text_direction.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class VitalSignsTest : public QObject {
    Q_OBJECT
private slots:
    void readingsFromStoredMaps()
    {
        const VitalSigns empty = VitalSigns::fromMap({});
        QVERIFY(!empty.pulse && !empty.temperature);
        // With no definitions stored, the nine built-in signs and eight checklist entries are
        // used.
        QCOMPARE(empty.definitions.size(), 9);
        QCOMPARE(empty.checklistDefinitions.size(), 8);
        QVERIFY(empty.isEmpty());

        // Readings may be text: "120.6" is rounded to 121, "high" is left unset, and "1e12" is
        // left unset because it does not fit an int. Pulse has no key of its own here and is taken
        // from values. Waist is no built-in sign and lands in customValues, while hip has no
        // number and is dropped. Of the definitions, the one without a name and the entry that is
        // not a map are skipped.
        const VitalSigns v = VitalSigns::fromMap({
            {"bloodPressureSystolic", "120.6"},
            {"bloodPressureDiastolic", "high"},
            {"temperature", 37},
            {"respiratoryRate", -12.5},
            {"spO2", "1e12"},
            {"values", ValueMap{{"pulse", 72}, {"waist", 80}, {"hip", "x"}}},
            {"definitions", ValueList{ValueMap{{"id", "pulse"}, {"name", "Pulse"}}, ValueMap{{"id", "noName"}},
                                      "not a map"}},
        });
        QCOMPARE(v.bloodPressureSystolic, std::optional<int>(121));
        QVERIFY(!v.bloodPressureDiastolic);
        QCOMPARE(v.temperature, std::optional<double>(37.0));
        QCOMPARE(v.respiratoryRate, std::optional<int>(-13)); // halves away from zero
        QCOMPARE(v.pulse, std::optional<int>(72));
        QVERIFY(!v.spO2);
        QCOMPARE(v.customValues, (QMap<QString, double>{{"waist", 80.0}}));
        QCOMPARE(v.definitions.size(), 1);
        QCOMPARE(v.definitions.first().id, QStringLiteral("pulse"));
    }

    void checklistValuesAreStrict()
    {
        // A checklist answer must be a real bool; "yes" throws where a bad reading would just be
        // unset.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError,
                                 VitalSigns::fromMap({{"checklistItems", ValueMap{{"diabetes", "yes"}}}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, VitalSigns::fromMap({{"checklistItems", ValueList{}}}));
        // An answer of false does not count as content, so the set is still empty; one true answer
        // is enough to fill it.
        QVERIFY(VitalSigns::fromMap({{"checklistItems", ValueMap{{"diabetes", false}}}}).isEmpty());
        QVERIFY(!VitalSigns::fromMap({{"checklistItems", ValueMap{{"diabetes", true}}}}).isEmpty());
    }

    void readingOfARemovedSignStaysOutOfValues()
    {
        VitalSigns v;
        v.definitions = {builtInVitalSigns().at(3)}; // pulse only
        v.temperature = 36.6;
        v.pulse = 80;
        v.customValues.insert("waist", 90);
        // Temperature is set but has no definition, so values() hides it. The custom waist reading
        // stays, though it has no definition either.
        QCOMPARE(v.values(), (QMap<QString, double>{{"pulse", 80.0}, {"waist", 90.0}}));
        const ValueMap m = v.toMap();
        // Hiding is not deleting: the reading is still written under its own key and comes back,
        // so removing a sign from the list loses no data.
        QCOMPARE(m.value("temperature"), Value(36.6));
        QCOMPARE(m.value("pulse"), Value(80));
        QVERIFY(m.value("weight").isNull());
        QCOMPARE(VitalSigns::fromMap(m).temperature, std::optional<double>(36.6));

        VitalSigns hidden;
        hidden.definitions = {};
        hidden.temperature = 36.6;
        // With no definitions the temperature is not counted, so the set is empty even though a
        // reading is held.
        QVERIFY(hidden.isEmpty());
        QVERIFY(hidden.toMap().value("values").toMap().isEmpty());
    }

    void settingsFromConfig()
    {
        // A vitalSigns entry that is not a map leaves the feature off with the built-in
        // definitions, and the text "true" does not switch it on.
        const VitalSignsSettings none = VitalSignsSettings::fromConfig({{"vitalSigns", "on"}});
        QVERIFY(!none.enabled);
        QCOMPARE(none.definitions.size(), 9);
        QVERIFY(!VitalSignsSettings::fromConfig({{"vitalSigns", ValueMap{{"enabled", "true"}}}}).enabled);
        const VitalSignsSettings s = VitalSignsSettings::fromConfig(
            {{"vitalSigns", ValueMap{{"enabled", true}, {"definitions", ValueList{}}, {"checklists", 5}}}});
        QVERIFY(s.enabled);
        QVERIFY(s.definitions.isEmpty()); // a stored empty list is taken as stored
        // The checklists value 5 is not a list, so the eight built-in entries replace it.
        QCOMPARE(s.checklists.size(), 8);
        // The empty list must survive being written and read, or signs a user removed would all
        // return.
        const VitalSignsSettings back = VitalSignsSettings::fromConfig({{"vitalSigns", s.toMap()}});
        QVERIFY(back.enabled && back.definitions.isEmpty());
    }

    void definitionBoundsAndCopies()
    {
        // A bound given as text is trimmed and parsed, so " 70 " becomes 70.
        const auto d = VitalSignDefinition::fromMap({{"id", "waist"}, {"name", "Waist"}, {"normalMin", " 70 "}});
        QCOMPARE(d.normalMin, std::optional<double>(70));
        QVERIFY(!d.normalMax);
        QVERIFY(d.toMap().value("normalMax").isNull());
        // An unset bound in the change set means keep the old one, so removing a bound needs its
        // own flag.
        QVERIFY(!d.copyWith({.clearMin = true}).normalMin);
        QCOMPARE(d.copyWith({.normalMax = 100}).normalMax, std::optional<double>(100));
        QCOMPARE(d.copyWith({}).normalMin, std::optional<double>(70));
        QCOMPARE(compactVitalNumber(90.0), QStringLiteral("90"));
        QCOMPARE(compactVitalNumber(36.1), QStringLiteral("36.1"));
    }

    void labelsComeFromTheCatalogue()
    {
        const l10n::AppStringsAr ar;
        const auto& signs = builtInVitalSigns();
        // The positions rely on the fixed order of the built-in list: 1 is diastolic pressure, 2
        // temperature, 3 pulse and 6 spO2. Reordering it breaks these checks.
        QCOMPARE(vitalSignLabel(ar, signs.at(1)), ar.bloodPressure() + " (" + ar.diastolic() + ")");
        QCOMPARE(vitalSignLabel(ar, signs.at(6)), ar.spO2());
        // An id outside the built-in list has no translation, so its own name is shown.
        QCOMPARE(vitalSignLabel(ar, {"waist", "Waist", "cm"}), QStringLiteral("Waist"));
        QCOMPARE(vitalChecklistLabel(ar, builtInVitalChecklist().last()), ar.renalDisease());
        QCOMPARE(vitalChecklistLabel(ar, {"gout", "Gout"}), QStringLiteral("Gout"));

        const l10n::AppStringsEn en;
        // The bounds stay in their order inside right-to-left text.
        const auto range = [](const l10n::AppStrings& s, const char* bounds) {
            // The bounds hold characters outside ASCII, such as the dash and the comparison signs,
            // so they are decoded as UTF-8.
            return s.normalRange() + QStringLiteral(": ") + utils::isolatedLtr(QString::fromUtf8(bounds));
        };
        QCOMPARE(vitalNormalRange(en, signs.at(3)), range(en, "60–100"));
        QCOMPARE(vitalNormalRange(en, signs.at(2)), range(en, "36.1–37.2"));
        QCOMPARE(vitalNormalRange(ar, signs.at(2)), range(ar, "36.1–37.2"));
        // With a single bound the range turns into a comparison; with none, as for sign 4, the
        // text is empty and has no heading.
        QCOMPARE(vitalNormalRange(en, {"spO2", "", "", 95, std::nullopt}), range(en, "≥ 95"));
        QCOMPARE(vitalNormalRange(en, {"x", "", "", std::nullopt, 5.5}), range(en, "≤ 5.5"));
        QCOMPARE(vitalNormalRange(en, signs.at(4)), QString());
    }
};

ORVANE_TEST(VitalSignsTest)
#include "vital_signs_test.moc"
