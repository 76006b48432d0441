/*
 * Checks the dental chart: reading and clearing tooth records, choosing a dentition from the
 * patient's age, and overlaying treatments on a chart. Treatments carry a procedure code that maps
 * to a tooth status, and chartWithProcedureEffects combines them with the hand-charted records by
 * date. It returns a new chart, as withTooth does, so the stored chart stays unchanged. The last
 * tests cover the code lookups themselves and the catalogue entry with its localized names.
 */
#include "l10n/app_strings.h"
#include "models/dental_procedure.h"
#include "models/tooth_chart.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;

namespace {

// Noon keeps the instants well away from midnight, so the calendar day is not in doubt.
QDateTime on(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// Builds a treatment on one tooth in two steps: the code, tooth and surfaces go through the
// document reader, then copyWith sets the status and completion time. The status defaults to
// completed, so a test passes another one only when that is its point.
Treatment procedure(const QString& code, int tooth, const QDateTime& completedAt, const QStringList& surfaces = {},
                    TreatmentStatus status = TreatmentStatus::completed)
{
    Treatment t = Treatment::fromFirestore(
        "t", ValueMap{{"procedureCode", code}, {"toothNumbers", ValueList{tooth}}, {"surfaces", textListValue(surfaces)}});
    return t.copyWith({.status = status, .completedAt = completedAt});
}

} // namespace

class ToothChartRecordTest : public QObject {
    Q_OBJECT
private slots:
    void chartDocument()
    {
        // Of the three entries only "16" survives. "upper-left" is not a tooth number and "21"
        // holds text instead of a map; both are skipped without an error.
        const ToothChart chart = ToothChart::fromMap(ValueMap{
            {"teeth", ValueMap{{"16", ValueMap{{"status", "caries"}, {"surfaces", ValueList{"M", "X", 7, "O"}}}},
                               {"upper-left", ValueMap{{"status", "missing"}}},
                               {"21", "crown"}}},
        });
        QCOMPARE(chart.teeth.keys(), QList<int>{16});
        QCOMPARE(chart[16].status, ToothStatus::caries);
        // "M" and "O" are known surface letters and keep their order, while "X" and the number 7
        // are dropped.
        QCOMPARE(chart[16].surfaces, (QList<ToothSurface>{ToothSurface::mesial, ToothSurface::occlusal}));
        // Looking up a tooth with no record gives an empty one, so callers need not test for the
        // key first.
        QVERIFY(chart[21].isEmpty());
        QVERIFY(ToothChart::fromMap({}).isEmpty());
        // Leniency ends at the outer shape and at the fields: "teeth" must be a map, and a note
        // that is a number makes the whole read fail.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, ToothChart::fromMap({{"teeth", ValueList{}}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError,
                                 ToothChart::fromMap({{"teeth", ValueMap{{"11", ValueMap{{"note", 4}}}}}}));
        // Status words must match exactly. "Root_Canal" is not recognised and falls back to
        // healthy.
        QCOMPARE(ToothRecord::fromMap({{"status", "Root_Canal"}}).status, ToothStatus::healthy);
    }

    void blankNoteCountsAsEmpty()
    {
        ToothRecord r;
        r.note = QStringLiteral("   ");
        QVERIFY(r.isEmpty());
        const QDateTime before = QDateTime::currentDateTime();
        const ValueMap m = r.toMap();
        // A note of spaces is left out of the map, but the status is still written, and updatedAt
        // is a concrete client time instead of a server marker.
        QVERIFY(!m.contains("note"));
        QCOMPARE(m.value("status"), Value("healthy"));
        QVERIFY(m.value("updatedAt").isTimestamp());
        QVERIFY(m.value("updatedAt").toTimestamp().toDateTime() >= before.addMSecs(-1));

        ToothChart chart;
        chart.teeth.insert(11, ToothRecord{ToothStatus::caries, {}, {}, {}});
        // Storing an empty record removes the tooth from the new chart. updatedAt is set all the
        // same, so the clearing itself leaves a trace.
        const ToothChart cleared = chart.withTooth(11, r);
        QVERIFY(cleared.isEmpty());
        QVERIFY(cleared.updatedAt);
        QVERIFY(!chart.isEmpty()); // the original is left as it was
        r.note = QStringLiteral(" sensitive ");
        // The note is trimmed when written, not when assigned.
        QCOMPARE(r.toMap().value("note"), Value("sensitive"));
    }

    void ageAndDentition_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QDateTime>("today");
        QTest::addColumn<int>("age"); // -1: none
        QTest::addColumn<int>("dentition");
        // 2024 - 2015 = 9, but the birthday is one day away, so the age is 8. The next row moves
        // one day on and gets 9.
        QTest::newRow("day before birthday") << "2015-06-15" << on(2024, 6, 14) << 8 << int(Dentition::both);
        QTest::newRow("on birthday") << "2015-06-15" << on(2024, 6, 15) << 9 << int(Dentition::both);
        QTest::newRow("four years") << "2020-01-01" << on(2024, 3, 1) << 4 << int(Dentition::primary);
        // Outer spaces and the time part are tolerated: 2011-02-01 to 2024-03-01 makes 13, the
        // first age with permanent teeth only.
        QTest::newRow("date and time") << " 2011-02-01T08:00:00 " << on(2024, 3, 1) << 13
                                       << int(Dentition::permanent);
        // A birth date in the future gives no age, not a negative one, and an unknown age shows
        // both dentitions.
        QTest::newRow("future") << "2030-01-01" << on(2024, 3, 1) << -1 << int(Dentition::both);
        QTest::newRow("no date") << "June" << on(2024, 3, 1) << -1 << int(Dentition::both);
        QTest::newRow("blank") << "  " << on(2024, 3, 1) << -1 << int(Dentition::both);
    }
    void ageAndDentition()
    {
        QFETCH(QString, birth);
        QFETCH(QDateTime, today);
        QFETCH(int, age);
        const auto years = ToothChart::ageFromDateOfBirth(birth, today);
        // -1 in the table stands for an empty optional, as no valid age is negative.
        QCOMPARE(years.value_or(-1), age);
        QTEST(int(ToothChart::dentitionForAge(years)), "dentition");
    }

    void dentitionBounds()
    {
        // The calls sit on both sides of each limit: up to 5 is primary, 6 to 12 is both, and from
        // 13 on it is permanent.
        QCOMPARE(ToothChart::dentitionForAge(5), Dentition::primary);
        QCOMPARE(ToothChart::dentitionForAge(6), Dentition::both);
        QCOMPARE(ToothChart::dentitionForAge(12), Dentition::both);
        QCOMPARE(ToothChart::dentitionForAge(13), Dentition::permanent);
        // With an unknown age the user may choose the dentition; at 13 the age settles it.
        QVERIFY(ToothChart::canChooseDentition(std::nullopt));
        QVERIFY(!ToothChart::canChooseDentition(13));
        // The second argument is only a fallback for an empty selection. With both arches picked
        // it is ignored, and with one picked that arch wins over it.
        QCOMPARE(dentitionFromArches({Dentition::primary, Dentition::permanent}, Dentition::primary),
                 Dentition::both);
        QCOMPARE(dentitionFromArches({Dentition::primary}, Dentition::permanent), Dentition::primary);
        QCOMPARE(dentitionFromArches({}, Dentition::permanent), Dentition::permanent);
        QCOMPARE(arches(Dentition::both).size(), 2);
        QVERIFY(showsPrimary(Dentition::both) && !showsPrimary(Dentition::permanent));
        QVERIFY(showsPermanent(Dentition::both) && !showsPermanent(Dentition::primary));
    }

    void procedureEffects()
    {
        // Two fillings on 16: the later one's surfaces show.
        ToothChart chart;
        // The later filling comes first in the list, so applying them in list order would end with
        // M and O. The March date must win, and its surface D replaces the older ones instead of
        // joining them.
        const ToothChart filled = chartWithProcedureEffects(
            chart, {procedure("amalgam_filling", 16, on(2024, 3, 1), {"D"}),
                    procedure("composite_filling", 16, on(2024, 1, 10), {"M", "O"})});
        QCOMPARE(filled[16].status, ToothStatus::filled);
        QCOMPARE(filled[16].surfaces, QList<ToothSurface>{ToothSurface::distal});

        // A root canal on 36 in March against a hand-charted crown.
        ToothRecord crown{ToothStatus::crown, {}, QStringLiteral("hand note"), on(2024, 4, 1)};
        chart.teeth.insert(36, crown);
        const Treatment rootCanal = procedure("molar_root_canal", 36, on(2024, 3, 1), {"M"});
        QCOMPARE(chartWithProcedureEffects(chart, {rootCanal})[36].status, ToothStatus::crown);
        crown.updatedAt = on(2024, 2, 1);
        // The chart holds its own copy of the record, so the changed date must be inserted again.
        // With the crown now dated 1 February, the March treatment is the newer one and takes
        // over.
        chart.teeth.insert(36, crown);
        const ToothRecord shown = chartWithProcedureEffects(chart, {rootCanal})[36];
        QCOMPARE(shown.status, ToothStatus::rootCanal);
        // A root canal concerns the whole tooth, so the "M" on the treatment is not shown.
        QVERIFY(shown.surfaces.isEmpty());
        // Only what the procedure determines is replaced. The note and date still come from the
        // hand-charted record.
        QCOMPARE(shown.note, std::optional<QString>(QStringLiteral("hand note")));
        QCOMPARE(shown.updatedAt, std::optional<QDateTime>(on(2024, 2, 1)));
        QCOMPARE(chart[36].status, ToothStatus::crown); // the stored chart is not touched

        // Extractions only count once completed; codes without an effect change nothing.
        const QList<Treatment> notDone{
            procedure("simple_extraction", 21, on(2024, 3, 1), {}, TreatmentStatus::planned),
            procedure("simple_extraction", 22, on(2024, 3, 1), {}, TreatmentStatus::inProgress),
            procedure("scaling_polishing", 23, on(2024, 3, 1))};
        QVERIFY(chartWithProcedureEffects(ToothChart(), notDone).isEmpty());
        // Tooth 21 has no record to start from, so the overlay creates one, with the status
        // missing and neither surfaces nor note.
        const ToothRecord extracted =
            chartWithProcedureEffects(ToothChart(), {procedure("simple_extraction", 21, on(2024, 3, 1), {"M"})})[21];
        QCOMPARE(extracted.status, ToothStatus::missing);
        QVERIFY(extracted.surfaces.isEmpty() && !extracted.note);
    }

    void proceduresOnTeeth_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("needsTooth");
        QTest::addColumn<int>("status"); // -1: none
        QTest::newRow("scaling") << "scaling_polishing" << false << -1;
        QTest::newRow("bridge") << "bridge" << false << -1;
        QTest::newRow("composite") << "composite_filling" << true << int(ToothStatus::filled);
        // An unknown code still asks for a tooth but has no effect on the chart, so codes a clinic
        // adds itself work without a table entry.
        QTest::newRow("clinic's own code") << "gum_massage" << true << -1;
        QTest::newRow("implant") << "implant" << true << int(ToothStatus::implant);
        // The whole code is matched, not its beginning: "implant" and "implant_crown" lead to
        // different statuses.
        QTest::newRow("implant crown") << "implant_crown" << true << int(ToothStatus::crown);
        QTest::newRow("retreatment") << "retreatment" << true << int(ToothStatus::rootCanal);
        // Codes are case-sensitive, so "Crown" is treated like any unknown code.
        QTest::newRow("other case") << "Crown" << true << -1;
    }
    void proceduresOnTeeth()
    {
        QFETCH(QString, code);
        QTEST(procedureNeedsTooth(code), "needsTooth");
        const auto status = procedureToothStatus(code);
        QTEST(status ? int(*status) : -1, "status");
    }

    void procedureCatalogueEntry()
    {
        // The numeric code 101 is accepted and turned into text, while a number in a name field is
        // refused further down.
        const DentalProcedure p = DentalProcedure::fromMap(
            ValueMap{{"code", 101}, {"name", "Filling"}, {"nameCkb", "  "}, {"nameAr", " حشوة "}, {"defaultPrice", 5}});
        QCOMPARE(p.code, QStringLiteral("101"));
        QCOMPARE(p.defaultPrice, 5.0);
        // An entry without the "active" key counts as active.
        QVERIFY(p.active);
        // The stored Kurdish name is only spaces, so the plain name is used. The Arabic one is
        // trimmed and shown.
        QCOMPARE(p.localizedName(l10n::AppStringsCkb()), QStringLiteral("Filling"));
        QCOMPARE(p.localizedName(l10n::AppStringsAr()), QStringLiteral("حشوة"));
        QCOMPARE(p.localizedName(l10n::AppStringsEn()), QStringLiteral("Filling"));
        QCOMPARE(p.localizedName(QStringLiteral("ku")), QStringLiteral("Filling"));
        QCOMPARE(DentalProcedure::fromMap({}).code, QString());
        // copyWith(false) changes the active flag in a copy, and the map shows the new value.
        const ValueMap m = p.copyWith(false).toMap();
        QCOMPARE(m.size(), 7);
        QCOMPARE(m.value("active"), Value(false));
        // A name that was not given is written as null and is part of the seven keys counted
        // above.
        QVERIFY(m.value("nameKu").isNull());
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DentalProcedure::fromMap({{"active", "yes"}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DentalProcedure::fromMap({{"nameAr", 3}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DentalProcedure::fromMap({{"defaultPrice", "5"}}));
    }
};

ORVANE_TEST(ToothChartRecordTest)
#include "tooth_chart_record_test.moc"
