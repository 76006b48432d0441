/*
 * Checks how a clinic's configuration map becomes the static switches of ClinicFeatures, and how
 * the edition and an explicit publish act on them. The switches are shared by the whole process
 * and outlive a test, so each test sets those it depends on before reading them. Only the edition
 * is put back between tests.
 */
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using cloud::Value;
using cloud::ValueMap;

// Lets QFETCH and the data columns carry a Value; it has to stand at global scope, before the
// first use as a column type.
Q_DECLARE_METATYPE(cloud::Value)

class ClinicFeaturesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row, even a failed one, so the dental edition set
    // below cannot leak into the next test.
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    void readRules_data()
    {
        QTest::addColumn<Value>("stored"); // null Value here means "key absent"
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("strictSwitch"); // on only for boolean true
        QTest::addColumn<bool>("quickSwitch");  // on unless boolean false
        QTest::newRow("absent") << Value() << false << false << true;
        QTest::newRow("null") << Value() << true << false << true;
        QTest::newRow("true") << Value(true) << true << true << true;
        QTest::newRow("false") << Value(false) << true << false << false;
        // Text and numbers are not converted: "true" and 1 leave a strict switch off, while
        // "false" and 0 leave the quick one on.
        QTest::newRow("text true") << Value("true") << true << false << true;
        QTest::newRow("text false") << Value("false") << true << false << true;
        QTest::newRow("number 1") << Value(1) << true << false << true;
        QTest::newRow("number 0") << Value(0) << true << false << true;
    }
    void readRules()
    {
        QFETCH(Value, stored);
        QFETCH(bool, present);
        QFETCH(bool, strictSwitch);
        QFETCH(bool, quickSwitch);
        const QStringList keys{"proceduresEnabled", "quickProcedureEnabled", "receptionCollectsOnly",
                               "receptionFullAccess", "requirePaymentBeforeClose", "referralsEnabled",
                               "plainPaperPrinting"};
        // Every key gets the same stored value, so a single row tests both rules at once.
        ValueMap config;
        if (present)
            for (const QString& key : keys)
                config.insert(key, stored);
        // Values from the row before are still in place here. The "false" row follows "true", so
        // the strict switches must be actively turned off, not just left alone.
        ClinicFeatures::setFromConfig(config);
        QCOMPARE(ClinicFeatures::proceduresEnabled, strictSwitch);
        QCOMPARE(ClinicFeatures::receptionCollectsOnly, strictSwitch);
        QCOMPARE(ClinicFeatures::receptionFullAccess, strictSwitch);
        QCOMPARE(ClinicFeatures::requirePaymentBeforeClose, strictSwitch);
        QCOMPARE(ClinicFeatures::referralsEnabled, strictSwitch);
        QCOMPARE(ClinicFeatures::plainPaperPrinting, strictSwitch);
        QCOMPARE(ClinicFeatures::quickProcedureEnabled, quickSwitch);
        QCOMPARE(ClinicFeatures::quickProcedureEnabledFromConfig(config), quickSwitch);
    }

    void vitalSignsFollowTheConfiguration()
    {
        // With an empty map the feature is off, yet its definitions and checklists are still
        // filled in.
        ClinicFeatures::setFromConfig({});
        QVERIFY(!ClinicFeatures::vitalSigns().enabled);
        QCOMPARE(ClinicFeatures::vitalSigns().definitions.size(), 9);
        QCOMPARE(ClinicFeatures::vitalSigns().checklists.size(), 8);
        ClinicFeatures::setFromConfig({{"vitalSigns", ValueMap{{"enabled", true}}}});
        QVERIFY(ClinicFeatures::vitalSigns().enabled);
    }

    void editionDecidesProcedures()
    {
        // In the medical edition the quick procedure needs both switches: its own is on here, but
        // it stays unavailable until procedures are on too.
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::quickProcedureEnabled = true;
        QVERIFY(!ClinicFeatures::hasProcedures());
        QVERIFY(!ClinicFeatures::hasQuickProcedure());
        ClinicFeatures::proceduresEnabled = true;
        QVERIFY(ClinicFeatures::hasProcedures());
        QVERIFY(ClinicFeatures::hasQuickProcedure());

        Vertical::setCurrent(AppVertical::dental);
        // The dental edition has procedures whatever the switch says, while the quick procedure
        // still follows its own.
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::quickProcedureEnabled = false;
        QVERIFY(ClinicFeatures::hasProcedures());
        QVERIFY(!ClinicFeatures::hasQuickProcedure());
        ClinicFeatures::quickProcedureEnabled = true;
        QVERIFY(ClinicFeatures::hasQuickProcedure());
    }

    void publishingNotifiesEveryTime()
    {
        QSignalSpy spy(ClinicFeatures::instance(), &ClinicFeatures::changed);
        // Counting from the current revision keeps the check independent of anything published
        // earlier.
        const int before = ClinicFeatures::revision();
        ClinicFeatures::proceduresEnabled = true; // a plain write does not publish
        QCOMPARE(spy.count(), 0);
        ClinicFeatures::published();
        // Nothing changed since the first call, yet this one must also emit the signal and raise
        // the revision.
        ClinicFeatures::published();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(ClinicFeatures::revision(), before + 2);
        QVERIFY(ClinicFeatures::loaded());
    }
};

ORVANE_TEST(ClinicFeaturesTest)
#include "clinic_features_test.moc"
