/*
 * Checks the settings behind messages to patients: which languages they go out in, how each kind
 * is worded, and which kinds the queue offers. A MessageSettingsProvider works for one clinic and
 * saves each change under keys made from that clinic's id; loadSaved() reads them back, and
 * compose() turns the wording and the values into the final text. The tests look into the shared
 * preference store directly, both to see what was saved and to plant values a provider would not
 * write itself. That store outlives each provider, so init() clears it before every case.
 */
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/preference_store.h"
#include "support/test_environment.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using l10n::LocaleProvider;
using l10n::MessageSettingsProvider;
using Values = MessageSettingsProvider::PlaceholderValues;

namespace {

platform::PreferenceStore& store()
{
    return platform::PreferenceStore::instance();
}

// The clinic the providers below keep their choices for.
const QString kClinic = QStringLiteral("clinic-a");
// The keys as the provider itself builds them, so the tests don't depend on their spelling. They
// are set up after kClinic in this file, which matters because they are built from it.
const QString kLanguages = MessageSettingsProvider::storedKey(kClinic, MessageSettingsProvider::kLanguagesKey);
const QString kTemplates = MessageSettingsProvider::storedKey(kClinic, MessageSettingsProvider::kTemplatesKey);
const QString kQueueKinds = MessageSettingsProvider::storedKey(kClinic, MessageSettingsProvider::kQueueKindsKey);

// The code must be a supported one. For any other, catalogueFor() gives a null pointer, which is
// used here unchecked.
QString catalogueText(const QString& code, l10n::TextKey key)
{
    return LocaleProvider::catalogueFor(code)->text(key);
}

} // namespace

class MessageSettingsProviderTest : public QObject {
    Q_OBJECT
private slots:
    // Clears the keys of both clinics and also the bare keys without a clinic. A bare key left
    // behind could be taken over by the next provider that loads while connected to a clinic.
    void init()
    {
        for (const QString& clinic : { kClinic, QStringLiteral("clinic-b") }) {
            for (const char* key : { MessageSettingsProvider::kLanguagesKey, MessageSettingsProvider::kTemplatesKey,
                     MessageSettingsProvider::kQueueKindsKey }) {
                store().remove(MessageSettingsProvider::storedKey(clinic, key));
                store().remove(QString::fromLatin1(key));
            }
        }
    }

    // Pairs each message kind with its catalogue text. The pairs are spelled out because the names
    // don't always match, as with "turn" and yourTurnMessage. The text key travels as an int and
    // is cast back in the test.
    void defaultsComeFromTheMessagesOwnLanguage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::newRow("turn") << "turn" << int(l10n::TextKey::yourTurnMessage);
        QTest::newRow("queued") << "queued" << int(l10n::TextKey::queuedMessage);
        QTest::newRow("followUp") << "followUp" << int(l10n::TextKey::followUpMessageDated);
        QTest::newRow("rescheduled") << "rescheduled" << int(l10n::TextKey::rescheduledMessage);
        QTest::newRow("paymentReminder") << "paymentReminder" << int(l10n::TextKey::paymentReminderMessage);
        QTest::newRow("portalAccount") << "portalAccount" << int(l10n::TextKey::portalAccountMessage);
    }
    void defaultsComeFromTheMessagesOwnLanguage()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        for (const QString code : { "ku", "ckb", "ar", "en" }) {
            const QString expected = catalogueText(code, l10n::TextKey(key));
            QVERIFY(!expected.isEmpty());
            QCOMPARE(MessageSettingsProvider::defaultTemplate(kind, code), expected);
            // A default without {name} would greet no one, so each kind must hold it in all four
            // languages.
            QVERIFY(expected.contains(QStringLiteral("{name}")));
        }
        // The comparison above would also pass if two catalogues held the same text; this makes
        // sure that the language makes a difference.
        QVERIFY(MessageSettingsProvider::defaultTemplate(kind, QStringLiteral("en"))
            != MessageSettingsProvider::defaultTemplate(kind, QStringLiteral("ar")));
    }

    void otherKindsAndLanguages()
    {
        // The two arguments fail differently: an unknown kind gives an empty string, while an
        // unknown language throws. A caller has to pass a supported code or be ready to catch.
        QCOMPARE(MessageSettingsProvider::defaultTemplate(QStringLiteral("birthday"), QStringLiteral("en")), QString());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
            MessageSettingsProvider::defaultTemplate(QStringLiteral("turn"), QStringLiteral("fr")));
    }

    void composeInTheInterfaceLanguageWhenNoneIsSelected()
    {
        MessageSettingsProvider provider(kClinic);
        // The second argument is the interface language, used here because no language has been
        // selected. The result is one text, without the ruled line that parts several languages.
        const QString text = provider.compose(
            QStringLiteral("turn"), QStringLiteral("en"), { { "{name}", "Sara" }, { "{clinic}", "Orvane" } });
        QCOMPARE(text, QStringLiteral("Hello Sara, it is your turn now at Orvane. Please come to the clinic."));
        QVERIFY(!text.contains(QChar(0x2500)));
    }

    void composeInSelectedLanguagesInSupportedOrder()
    {
        MessageSettingsProvider provider(kClinic);
        provider.toggleLanguage(QStringLiteral("en"));
        provider.toggleLanguage(QStringLiteral("ku"));
        // codes() keeps the order of the clicks, while effectiveCodes() follows the supported
        // order ku, ckb, ar, en. The interface language "ar" is left out because it only counts
        // when nothing is selected.
        QCOMPARE(provider.codes(), QStringList({ "en", "ku" }));
        QCOMPARE(provider.effectiveCodes(QStringLiteral("ar")), QStringList({ "ku", "en" }));
        const Values values { { "{name}", "Sara" }, { "{clinic}", "Orvane" }, { "{date}", "2026-12-14" } };
        const QString text = provider.compose(QStringLiteral("queued"), QStringLiteral("ar"), values);
        // Languages are parted by a line of eight U+2500 characters with a newline on both sides.
        // Splitting on it must give exactly one part per selected language.
        const QString separator = QStringLiteral("\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n");
        const QStringList parts = text.split(separator);
        QCOMPARE(parts.size(), 2);
        // The ku part is built from the catalogue with the same replacements, so a rewording there
        // doesn't break this test. The English part is compared with a fixed opening and does
        // depend on the wording.
        QCOMPARE(parts.at(0),
            catalogueText("ku", l10n::TextKey::queuedMessage)
                .replace("{name}", "Sara")
                .replace("{clinic}", "Orvane")
                .replace("{date}", "2026-12-14"));
        QVERIFY(parts.at(1).startsWith(QStringLiteral("Hello Sara, you are registered in the queue at Orvane")));
    }

    void composePlaceholders_data()
    {
        QTest::addColumn<QString>("wording");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("expected");
        // Every occurrence of a placeholder is replaced, not just the first.
        QTest::newRow("name twice") << "{name}, yes {name}" << Values { { "{name}", "Ali" }, { "{clinic}", "C" } }
                                    << "Ali, yes Ali";
        // A placeholder without a value stays in the text as it is; it is neither blanked nor an
        // error.
        QTest::newRow("no amount given") << "{name} owes {amount}"
                                         << Values { { "{name}", "Ali" }, { "{clinic}", "C" } } << "Ali owes {amount}";
        // Placeholders are replaced one after another over the whole text, {name} before {clinic}.
        // The first step gives "Dear {clinic} of {clinic}", and the second fills both places.
        QTest::newRow("value holding a later key")
            << "Dear {name} of {clinic}" << Values { { "{name}", "{clinic}" }, { "{clinic}", "Sun Clinic" } }
            << "Dear Sun Clinic of Sun Clinic";
        // The reverse case: {name} is done by the time {clinic} brings in a new "{name}", and the
        // text is not gone over again.
        QTest::newRow("value holding an earlier key stays")
            << "{name} at {clinic}" << Values { { "{name}", "Ali" }, { "{clinic}", "{name}" } } << "Ali at {name}";
        QTest::newRow("no placeholders") << "See you soon" << Values { { "{name}", "Ali" } } << "See you soon";
        // Values go in as plain text, so characters with a meaning in regular expressions or
        // replacement patterns come out unchanged.
        QTest::newRow("not a pattern") << "{name} paid" << Values { { "{name}", "$1 \\1 .*" } } << "$1 \\1 .* paid";
    }
    void composePlaceholders()
    {
        QFETCH(QString, wording);
        QFETCH(Values, values);
        QFETCH(QString, expected);
        MessageSettingsProvider provider(kClinic);
        // The wording is set as an override, which compose() then uses in place of the catalogue
        // text. With no language selected, the "en" passed below decides which override applies.
        provider.setTemplate(QStringLiteral("paymentReminder"), QStringLiteral("en"), wording);
        QCOMPARE(provider.compose(QStringLiteral("paymentReminder"), QStringLiteral("en"), values), expected);
    }

    void setTemplateKeepsOnlyRealOverrides()
    {
        MessageSettingsProvider provider(kClinic);
        QSignalSpy changed(&provider, &MessageSettingsProvider::changed);
        const QString kind = QStringLiteral("followUp");
        const QString code = QStringLiteral("ar");

        // A wording of spaces only counts as no wording. With no override there to drop, nothing
        // is signalled and the key isn't even created.
        provider.setTemplate(kind, code, QStringLiteral("   "));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store().contains(kTemplates));

        // The text is trimmed before it is compared and kept. The second call therefore brings the
        // wording already held and does not signal again, which leaves the count at 1.
        provider.setTemplate(kind, code, QStringLiteral("  See you {date}, {name} \n"));
        provider.setTemplate(kind, code, QStringLiteral("See you {date}, {name}"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(provider.isEdited(kind, code));
        QVERIFY(!provider.isEdited(kind, QStringLiteral("en")));
        QCOMPARE(provider.templateFor(kind, code), QStringLiteral("See you {date}, {name}"));
        // All overrides share one JSON object whose member names join kind and language with a
        // dot, here "followUp.ar". The stored text is the trimmed one.
        QCOMPARE(store().getString(kTemplates),
            std::optional<QString>(QStringLiteral(R"({"followUp.ar":"See you {date}, {name}"})")));

        // Setting the default wording, even with blanks around it, drops the override. A later
        // change to the catalogue text then reaches this clinic again, since no copy of the old
        // text is kept.
        provider.setTemplate(kind, code,
            QStringLiteral("\t") + MessageSettingsProvider::defaultTemplate(kind, code) + QStringLiteral("  "));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!provider.isEdited(kind, code));
        QCOMPARE(provider.templateFor(kind, code), MessageSettingsProvider::defaultTemplate(kind, code));
        // Dropping the last override leaves an empty object in the store and does not remove the
        // key.
        QCOMPARE(store().getString(kTemplates), std::optional<QString>(QStringLiteral("{}")));

        // There is no override left to reset, so the count stays at 2.
        provider.resetTemplate(kind, code);
        QCOMPARE(changed.count(), 2);
    }

    void togglesIgnoreUnknownValuesAndSave()
    {
        MessageSettingsProvider provider(kClinic);
        QSignalSpy changed(&provider, &MessageSettingsProvider::changed);
        // "fr" is not a supported language, and "rescheduled" is a message kind but not one the
        // queue offers. Both are ignored without a signal, and the queue keeps its default of just
        // "turn".
        provider.toggleLanguage(QStringLiteral("fr"));
        provider.toggleQueueKind(QStringLiteral("rescheduled"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.queueMessageKinds(), QStringList({ "turn" }));

        // Five real toggles give five signals. "followUp" goes on and "turn" off, which leaves
        // only followUp; "ckb" goes on and off again around "ar", which leaves only ar. The
        // default "turn" can be switched off like any other kind.
        provider.toggleQueueKind(QStringLiteral("followUp"));
        provider.toggleQueueKind(QStringLiteral("turn"));
        provider.toggleLanguage(QStringLiteral("ckb"));
        provider.toggleLanguage(QStringLiteral("ar"));
        provider.toggleLanguage(QStringLiteral("ckb"));
        QCOMPARE(changed.count(), 5);
        QCOMPARE(store().getStringList(kQueueKinds), std::optional<QStringList>(QStringList { "followUp" }));
        QCOMPARE(store().getStringList(kLanguages), std::optional<QStringList>(QStringList { "ar" }));
        QVERIFY(provider.isInQueue(QStringLiteral("followUp")));
        QVERIFY(!provider.isInQueue(QStringLiteral("turn")));
    }

    void loadSavedFiltersAndSurvivesRestart()
    {
        {
            MessageSettingsProvider provider(kClinic);
            provider.toggleLanguage(QStringLiteral("en"));
            provider.setTemplate(QStringLiteral("turn"), QStringLiteral("en"), QStringLiteral("Come in, {name}"));
        }
        // Written past the provider, which would refuse "rescheduled" and would switch "queued"
        // off on a second toggle. Loading has to clean the list: the unknown kind is dropped and
        // the double one kept once.
        QVERIFY(store().setStringList(kQueueKinds, { "rescheduled", "queued", "queued" }));
        testing_support::TestEnvironment::simulateRestart();
        MessageSettingsProvider provider(kClinic);
        QSignalSpy changed(&provider, &MessageSettingsProvider::changed);
        provider.loadSaved();
        // Three settings are loaded, yet listeners hear of it once, after the whole load.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(provider.codes(), QStringList({ "en" }));
        QCOMPARE(provider.queueMessageKinds(), QStringList({ "queued" }));
        // The selected English wins over the interface language "ar", and the saved override over
        // the catalogue text.
        QCOMPARE(provider.compose(QStringLiteral("turn"), QStringLiteral("ar"), { { "{name}", "Sara" } }),
            QStringLiteral("Come in, Sara"));
    }

    void loadSavedStopsAtTheFirstBadStep()
    {
        // Loading goes through languages, then wordings, then queue kinds. The unknown "xx" is
        // merely dropped and "ar" kept, but the number 5 where a text belongs ends the load. The
        // valid queue kinds after it are never reached, so the default "turn" stays. No signal
        // goes out, although the language has already been taken over.
        QVERIFY(store().setStringList(kLanguages, { "xx", "ar" }));
        QVERIFY(store().setString(kTemplates, QStringLiteral(R"({"turn.en": 5})")));
        QVERIFY(store().setStringList(kQueueKinds, { "queued" }));
        MessageSettingsProvider provider(kClinic);
        QSignalSpy changed(&provider, &MessageSettingsProvider::changed);
        provider.loadSaved();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.codes(), QStringList({ "ar" }));
        QVERIFY(!provider.isEdited(QStringLiteral("turn"), QStringLiteral("en")));
        QCOMPARE(provider.queueMessageKinds(), QStringList({ "turn" }));

        // Text that is not JSON at all ends the load at the same step as a wrong value inside a
        // proper object.
        QVERIFY(store().setString(kTemplates, QStringLiteral("[not an object")));
        MessageSettingsProvider second(kClinic);
        second.loadSaved();
        QCOMPARE(second.queueMessageKinds(), QStringList({ "turn" }));
    }

    // Two clinics on one computer: the wording, languages and queue kinds one clinic's people chose are
    // neither offered nor sent in the other, and each clinic finds its own again after a restart.
    void choicesStayWithTheirClinic()
    {
        const QString other = QStringLiteral("clinic-b");
        {
            // Gives clinic A a choice of each sort, so the checks on the other clinic would notice
            // any one of the three leaking.
            MessageSettingsProvider a(kClinic);
            a.setTemplate(QStringLiteral("turn"), QStringLiteral("en"), QStringLiteral("Clinic A calls {name}"));
            a.toggleLanguage(QStringLiteral("en"));
            a.toggleQueueKind(QStringLiteral("followUp"));
        }
        testing_support::TestEnvironment::simulateRestart();
        MessageSettingsProvider b(other);
        b.loadSaved();
        QVERIFY(!b.isEdited(QStringLiteral("turn"), QStringLiteral("en")));
        QVERIFY(b.codes().isEmpty());
        QVERIFY(!b.isInQueue(QStringLiteral("followUp")));
        const Values name{{QStringLiteral("{name}"), QStringLiteral("Sara")}};
        // Clinic B has no selected language, so the "en" passed in is used, together with the
        // catalogue wording.
        QCOMPARE(b.compose(QStringLiteral("turn"), QStringLiteral("en"), name),
                 MessageSettingsProvider::defaultTemplate(QStringLiteral("turn"), QStringLiteral("en"))
                     .replace(QStringLiteral("{name}"), QStringLiteral("Sara")));

        MessageSettingsProvider a(kClinic);
        a.loadSaved();
        // Asked with interface language "ar", clinic A still answers in English, which shows that
        // its language choice came back along with its wording.
        QCOMPARE(a.compose(QStringLiteral("turn"), QStringLiteral("ar"), name), QStringLiteral("Clinic A calls Sara"));
        QVERIFY(a.isInQueue(QStringLiteral("followUp")));
    }

    // What an older version kept for the whole computer goes to the clinic the window is connected to when
    // it first loads, and to no clinic after it.
    void sharedChoicesGoToTheConnectedClinicOnly()
    {
        // These go under the bare keys, with no clinic in them. init() clears such keys as well,
        // so they can't reach other tests.
        QVERIFY(store().setString(QString::fromLatin1(MessageSettingsProvider::kTemplatesKey),
                                  QStringLiteral(R"({"turn.en":"Old shared wording"})")));
        QVERIFY(store().setStringList(QString::fromLatin1(MessageSettingsProvider::kQueueKindsKey), {"queued"}));
        cloud::CloudOptions options;
        // The project id is what names the clinic: it must equal kClinic for the choices to arrive
        // under the keys checked below.
        options.projectId = kClinic;
        options.apiKey = options.appId = QStringLiteral("x");
        cloud::CloudApp::initializeApp(options);
        {
            // Built without a clinic id, so it takes the clinic from the connected app, which must
            // therefore be set up first.
            MessageSettingsProvider connected;
            connected.loadSaved();
            QCOMPARE(connected.templateFor(QStringLiteral("turn"), QStringLiteral("en")), QStringLiteral("Old shared wording"));
            QCOMPARE(connected.queueMessageKinds(), QStringList({"queued"}));
        }
        // The app was set up outside the block and is still there when the provider is gone. It is
        // removed here so that later tests don't start out connected.
        cloud::CloudApp::deleteAllApps();
        // Loading moves the shared choices and does not copy them: the bare keys are gone, and the
        // wording now sits under the clinic's own key. Were they left in place, the next clinic to
        // connect would take them too.
        QVERIFY(!store().contains(QString::fromLatin1(MessageSettingsProvider::kTemplatesKey)));
        QVERIFY(!store().contains(QString::fromLatin1(MessageSettingsProvider::kQueueKindsKey)));
        QVERIFY(store().getString(kTemplates)->contains(QStringLiteral("Old shared wording")));

        // A clinic that loads afterwards finds nothing to take over and gets the defaults: no
        // edited wording and only "turn" in the queue.
        MessageSettingsProvider other(QStringLiteral("clinic-b"));
        other.loadSaved();
        QVERIFY(!other.isEdited(QStringLiteral("turn"), QStringLiteral("en")));
        QCOMPARE(other.queueMessageKinds(), QStringList({"turn"}));
    }
};

ORVANE_TEST(MessageSettingsProviderTest)
#include "message_settings_provider_test.moc"
