/*
 * Checks how a LocaleProvider picks, switches, announces and saves the interface language. A
 * provider starts in Arabic, takes over a stored code only when loadSavedLocale() is called, and
 * writes to the preference store when setLocale() really changes the language. The store is one
 * instance shared by all tests and providers here, so each test starts by clearing the language
 * key.
 */
#include "l10n/locale_provider.h"
#include "platform/storage/preference_store.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using l10n::LocaleProvider;

namespace {
const QString kKey = QString::fromLatin1(LocaleProvider::kPreferenceKey);
}

class LocaleProviderTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so a language saved by one
    // case can't be loaded by the next.
    void init() { platform::PreferenceStore::instance().remove(kKey); }

    void supportedLocalesInButtonOrder()
    {
        // The order is part of what is checked, so a new or moved language has to be changed here
        // too. Each entry's catalogue must also report the code it is listed under.
        QStringList codes;
        for (const auto& [code, strings] : LocaleProvider::supportedLocales()) {
            codes << code;
            QCOMPARE(strings->localeCode(), code);
        }
        QCOMPARE(codes, (QStringList{"ku", "ckb", "ar", "en"}));
        QCOMPARE(LocaleProvider::catalogueFor("de"), nullptr);
    }

    void startsInArabicWithoutReading()
    {
        // English is stored first, so the Arabic result shows that the constructor alone doesn't
        // consult the store.
        platform::PreferenceStore::instance().setString(kKey, "en");
        LocaleProvider provider;
        QCOMPARE(provider.languageCode(), QStringLiteral("ar"));
        QCOMPARE(provider.strings().localeCode(), QStringLiteral("ar"));
        QCOMPARE(provider.textDirection(), Qt::RightToLeft);
    }

    // The last column is the number of changed signals. It is 0 wherever the provider stays on its
    // starting Arabic, since nothing changed for listeners.
    void loadSavedLocale_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("notifications");
        QTest::newRow("nothing stored") << QString() << "ar" << 0;
        QTest::newRow("english") << "en" << "en" << 1;
        QTest::newRow("sorani") << "ckb" << "ckb" << 1;
        // Codes are matched whole: the region suffix is not cut off to give "ku", and the provider
        // stays on Arabic.
        QTest::newRow("old value") << "ku_IQ" << "ar" << 0;
        QTest::newRow("other case") << "EN" << "ar" << 0;
    }
    void loadSavedLocale()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(int, notifications);
        // A null string means that nothing is written at all, which differs from storing an empty
        // text.
        if (!stored.isNull())
            platform::PreferenceStore::instance().setString(kKey, stored);
        LocaleProvider provider;
        QSignalSpy spy(&provider, &LocaleProvider::changed);
        provider.loadSavedLocale();
        QCOMPARE(provider.languageCode(), expected);
        QCOMPARE(provider.strings().localeCode(), expected);
        QCOMPARE(spy.count(), notifications);
    }

    void setLocaleSwitchesNotifiesAndSaves()
    {
        LocaleProvider provider;
        QSignalSpy spy(&provider, &LocaleProvider::changed);
        QString codeSeenBySignal;
        // The slot runs inside setLocale(), so the code it records shows that the new language is
        // already in place when the signal goes out. Listeners can therefore read the provider
        // directly.
        connect(&provider, &LocaleProvider::changed, this, [&] { codeSeenBySignal = provider.languageCode(); });

        provider.setLocale("en");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(codeSeenBySignal, QStringLiteral("en"));
        QCOMPARE(provider.textDirection(), Qt::LeftToRight);
        QCOMPARE(platform::PreferenceStore::instance().getString(kKey), std::optional<QString>("en"));

        provider.setLocale("ckb");
        QCOMPARE(provider.textDirection(), Qt::RightToLeft);
        QCOMPARE(spy.count(), 2);
    }

    void setLocaleIgnoresCurrentAndUnknownCodes()
    {
        LocaleProvider provider;
        QSignalSpy spy(&provider, &LocaleProvider::changed);
        // Arabic is already current, and the other two are not supported. None of them may signal,
        // and the last check shows that none of them writes the preference either.
        provider.setLocale("ar");
        provider.setLocale("fr");
        provider.setLocale(QString());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(provider.languageCode(), QStringLiteral("ar"));
        QVERIFY(!platform::PreferenceStore::instance().contains(kKey));
    }

    // A window started after another changed the language starts in the new one; the running one keeps its own.
    void laterWindowsFollowTheSavedChoice()
    {
        // Three providers over one store play three windows. The key starts out cleared, so the
        // first two load nothing and stay on Arabic. Only the third, which loads after the change,
        // sees "ku".
        LocaleProvider first;
        first.loadSavedLocale();
        LocaleProvider running;
        running.loadSavedLocale();
        first.setLocale("ku");
        LocaleProvider started;
        started.loadSavedLocale();
        QCOMPARE(started.languageCode(), QStringLiteral("ku"));
        QCOMPARE(running.languageCode(), QStringLiteral("ar"));
    }
};

ORVANE_TEST(LocaleProviderTest)
#include "locale_provider_test.moc"
