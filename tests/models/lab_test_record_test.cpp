/*
 * Checks LabTest records, which hold either a plain lab test or a dental case, as they pass from a
 * stored document through fromFirestore and back through toMap. The kind decides which keys are
 * written, while wrongly typed values throw RecordTypeError whatever the kind. Smaller checks
 * cover the labels of dental stages and a clinic whose app does not exist. Tables ending in _data
 * feed the slot of the same name, one call per row.
 */
#include "l10n/app_strings.h"
#include "models/lab_clinic.h"
#include "models/lab_test.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;

class LabTestRecordTest : public QObject {
    Q_OBJECT
private slots:
    // A document with only the single image key still yields a list, here of one URL. The public
    // ids are not made up to match and stay absent.
    void imagesOfOlderDocuments()
    {
        const LabTest one = LabTest::fromFirestore("l", ValueMap{{"resultImageUrl", "https://img/1"}});
        QCOMPARE(one.resultImageUrls, std::optional<QStringList>(QStringList{"https://img/1"}));
        QVERIFY(!one.cloudinaryPublicIds);
        const LabTest none = LabTest::fromFirestore("l", ValueMap{});
        QVERIFY(!none.resultImageUrls && !none.cloudinaryPublicIds);
        const ValueMap m = none.toMap();
        QVERIFY(!m.contains("resultImageUrls") && !m.contains("cloudinaryPublicIds"));
        // The single image key is written as null even when there is no image, whereas the two
        // list keys are left out.
        QVERIFY(m.contains("resultImageUrl") && m.value("resultImageUrl").isNull());
        // With both keys present the list wins: the result has the two items "a" and "b", not the
        // single "a".
        const LabTest many = LabTest::fromFirestore(
            "l", ValueMap{{"resultImageUrl", "a"}, {"resultImageUrls", ValueList{"a", "b"}},
                          {"cloudinaryPublicIds", ValueList{}}});
        QCOMPARE(many.resultImageUrls->size(), 2);
        // An empty list is not the same as an absent one. It is read as an empty list and its key
        // is written again, so a round trip keeps the difference.
        QCOMPARE(many.cloudinaryPublicIds, std::optional<QStringList>(QStringList{}));
        QVERIFY(many.toMap().contains("cloudinaryPublicIds"));
    }

    void kindsAndCases_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::addColumn<bool>("dental");
        QTest::addColumn<int>("caseType"); // -1: none
        QTest::addColumn<int>("stage");
        QTest::addColumn<QList<int>>("teeth");
        QTest::newRow("no keys") << ValueMap{} << false << -1 << int(DentalCaseStage::ordered) << QList<int>{};
        QTest::newRow("empty kind is a test") << ValueMap{{"kind", ""}} << false << -1
                                              << int(DentalCaseStage::ordered) << QList<int>{};
        QTest::newRow("unknown case type") << ValueMap{{"kind", "dental_case"}, {"caseType", "implant"}} << true
                                           << -1 << int(DentalCaseStage::ordered) << QList<int>{};
        QTest::newRow("night guard in the lab")
            << ValueMap{{"kind", "dental_case"}, {"caseType", "night_guard"}, {"stage", "in_lab"}} << true
            << int(DentalCaseType::nightGuard) << int(DentalCaseStage::inLab) << QList<int>{};
        // Stage text is matched with its case, so "In_Lab" is unknown and falls back to ordered
        // without throwing.
        QTest::newRow("stage in other case") << ValueMap{{"kind", "dental_case"}, {"stage", "In_Lab"}} << true << -1
                                             << int(DentalCaseStage::ordered) << QList<int>{};
        // Tooth numbers are read leniently: 11 is kept, the text "12" is parsed and "x" is
        // dropped, leaving 11 and 12.
        QTest::newRow("teeth 11, \"12\", \"x\"")
            << ValueMap{{"kind", "dental_case"}, {"toothNumbers", ValueList{11, "12", "x"}}} << true << -1
            << int(DentalCaseStage::ordered) << QList<int>{11, 12};
    }
    void kindsAndCases()
    {
        QFETCH(ValueMap, doc);
        const LabTest t = LabTest::fromFirestore("l", doc);
        QTEST(t.isDentalCase(), "dental");
        // The optional enum is flattened to an int, with -1 for none, because the table column
        // holds plain ints.
        QTEST(t.caseType ? int(*t.caseType) : -1, "caseType");
        QTEST(int(t.stage), "stage");
        QTEST(t.toothNumbers, "teeth");
        const ValueMap m = t.toMap();
        // Both keys must follow the kind that was read, not the keys in the input. A document with
        // an empty kind therefore writes neither.
        QCOMPARE(m.contains("kind"), t.isDentalCase());
        QCOMPARE(m.contains("stage"), t.isDentalCase());
    }

    void plainTestWritesNoDentalKeys()
    {
        // Empty text reads as absent for both fields, but they are written differently: labId goes
        // back as "" and labName as null.
        LabTest t = LabTest::fromFirestore("l", ValueMap{{"labId", ""}, {"labName", ""}});
        QVERIFY(!t.labId && !t.labName);
        // Dental values are set while the kind is still a plain test, to show that toMap goes by
        // the kind and not by which fields are filled.
        t.toothNumbers = {11};
        t.shade = QStringLiteral("A2");
        const ValueMap m = t.toMap();
        for (const char* key : {"kind", "caseType", "stage", "toothNumbers", "shade", "material", "impressionDate",
                                "dueDate", "caseNotes"})
            QVERIFY2(!m.contains(key), key);
        QCOMPARE(m.value("labId"), Value(""));
        QVERIFY(m.value("labName").isNull());
        QCOMPARE(m.value("status"), Value("pending"));
        QVERIFY(m.value("orderedAt").isTimestamp());

        // Changing only the kind brings back the values held in memory, so tooth 11 now appears.
        // The unset case type is written as null and the stage as its default. The copy must carry
        // the kind and teeth along with its new id.
        t.kind = LabTestKinds::dentalCase;
        const ValueMap dental = t.copyWith("l2").toMap();
        QVERIFY(dental.value("caseType").isNull());
        QCOMPARE(dental.value("stage"), Value("ordered"));
        QCOMPARE(dental.value("toothNumbers"), Value(ValueList{11}));
        QCOMPARE(t.copyWith("l2").id, QStringLiteral("l2"));
    }

    // None of these rows sets a kind, yet a bad dueDate or caseType still throws: dental fields
    // are checked in plain tests too. An unknown case type given as text is tolerated, a number is
    // not.
    void strictFields_data()
    {
        QTest::addColumn<ValueMap>("doc");
        QTest::newRow("time as text") << ValueMap{{"orderedAt", "2024-01-01"}};
        QTest::newRow("due date as number") << ValueMap{{"dueDate", 5}};
        QTest::newRow("flag as text") << ValueMap{{"isAbnormal", "yes"}};
        QTest::newRow("image list as text") << ValueMap{{"resultImageUrls", "a"}};
        QTest::newRow("case type as number") << ValueMap{{"caseType", 1}};
    }
    void strictFields()
    {
        QFETCH(ValueMap, doc);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, LabTest::fromFirestore("l", doc));
    }

    void stageLabelsComeFromTheCatalogue()
    {
        const l10n::AppStringsEn en;
        const l10n::AppStringsAr ar;
        QCOMPARE(dentalCaseStageLabel(en, DentalCaseStage::ordered), en.stageOrdered());
        QCOMPARE(dentalCaseStageLabel(en, DentalCaseStage::inLab), en.stageInLab());
        QCOMPARE(dentalCaseStageLabel(en, DentalCaseStage::tryIn), en.stageTryIn());
        QCOMPARE(dentalCaseStageLabel(en, DentalCaseStage::ready), en.stageReady());
        QCOMPARE(dentalCaseStageLabel(ar, DentalCaseStage::delivered), ar.stageDelivered());
        // Without this check the comparison for the ordered stage would also pass if both sides
        // were empty.
        QVERIFY(!en.stageOrdered().isEmpty());
    }

    void removedClinicHasNoApp()
    {
        LabClinic clinic;
        // No app is set up under this name in the test, so the lookup has to give a null pointer
        // that callers must handle.
        clinic.appName = QStringLiteral("lab-clinic-never-initialised");
        QVERIFY(clinic.app() == nullptr);
    }
};

ORVANE_TEST(LabTestRecordTest)
#include "lab_test_record_test.moc"
