/*
 * Checks that TextScaleProvider accepts a fixed set of factors, saves the chosen one and restores
 * it. A provider starts at 1.0 and reads the preference store in loadSaved; a refused or repeated
 * factor leaves scale, signal and store alone. The key is removed before each test because the
 * store is shared.
 */
#include "platform/storage/preference_store.h"
#include "support/test_environment.h"
#include "support/test_registry.h"
#include "theme/text_scale_provider.h"

#include <QSignalSpy>
#include <QTest>

using theme::TextScaleProvider;

namespace {

const QString kTextScaleKey = QString::fromLatin1(TextScaleProvider::kPreferenceKey);

} // namespace

class TextScaleProviderTest : public QObject {
    Q_OBJECT
private slots:
    void init() { platform::PreferenceStore::instance().remove(kTextScaleKey); }

    void loadSaved_data()
    {
        QTest::addColumn<double>("saved"); // 0: nothing saved
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("notified");
        QTest::newRow("nothing saved") << 0.0 << 1.0 << 0;
        // Loading signals here when it moves the scale away from 1.0, so rows that end at the
        // default expect no signal.
        QTest::newRow("0.9") << 0.9 << 0.9 << 1;
        QTest::newRow("1.15") << 1.15 << 1.15 << 1;
        QTest::newRow("1.35") << 1.35 << 1.35 << 1;
        QTest::newRow("1.2 is not a choice") << 1.2 << 1.0 << 0;
        // Saved values are not rounded to the nearest choice: 1.1500001 is refused and the scale
        // stays at 1.0.
        QTest::newRow("near 1.15 is not 1.15") << 1.1500001 << 1.0 << 0;
        QTest::newRow("negative") << -1.0 << 1.0 << 0;
    }
    void loadSaved()
    {
        QFETCH(double, saved);
        QFETCH(double, expected);
        QFETCH(int, notified);
        if (saved != 0.0)
            QVERIFY(platform::PreferenceStore::instance().setDouble(kTextScaleKey, saved));
        // Comes after the write, so the provider has to work with what is still stored after a
        // restart.
        testing_support::TestEnvironment::simulateRestart();
        TextScaleProvider provider;
        QSignalSpy changed(&provider, &TextScaleProvider::changed);
        provider.loadSaved();
        QCOMPARE(provider.scale(), expected);
        QCOMPARE(changed.count(), notified);
    }

    void textInsteadOfNumberLeavesDefault()
    {
        // The type counts as well as the value: the text 1.15 is not parsed into the allowed
        // factor.
        QVERIFY(platform::PreferenceStore::instance().setString(kTextScaleKey, QStringLiteral("1.15")));
        TextScaleProvider provider;
        provider.loadSaved();
        QCOMPARE(provider.scale(), 1.0);
    }

    void setScaleIgnoresOtherFactorsAndRepeats()
    {
        TextScaleProvider provider;
        QSignalSpy changed(&provider, &TextScaleProvider::changed);
        // Two different reasons for doing nothing: 1.2 is not a choice, and 1.0 is already the
        // scale. Neither may write the key.
        provider.setScale(1.2);
        provider.setScale(1.0);
        QCOMPARE(provider.scale(), 1.0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!platform::PreferenceStore::instance().contains(kTextScaleKey));

        provider.setScale(1.35);
        // Of these three calls the first alone has an effect: the second repeats it and the third
        // is refused, which leaves 1.35 and one signal.
        provider.setScale(1.35);
        provider.setScale(1.2);
        QCOMPARE(provider.scale(), 1.35);
        QCOMPARE(changed.count(), 1);
    }

    void choiceSurvivesRestart()
    {
        {
            TextScaleProvider provider;
            provider.setScale(1.15);
        }
        testing_support::TestEnvironment::simulateRestart();
        TextScaleProvider next;
        // Constructing a provider does not restore the choice; loadSaved has to be called.
        QCOMPARE(next.scale(), 1.0);
        next.loadSaved();
        QCOMPARE(next.scale(), 1.15);
    }
};

ORVANE_TEST(TextScaleProviderTest)
#include "text_scale_provider_test.moc"
