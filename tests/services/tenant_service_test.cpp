/*
 * Runs TenantService against two loopback directory servers, medical and dental, and checks what
 * ends up in secure storage, in the preferences and in memory. A connection turns a clinic code or
 * a full address into a configuration; for a code the directories are asked in turn, and the
 * result is kept for loadSaved() at the next start. The service is used through static calls and
 * shares its state between cases, so init() resets the fixture before each one.
 * resetProcessState() stands in for a restart by dropping what is held in memory while the stored
 * copies stay.
 */
#include "branding/app_vertical.h"
#include "clinic_directory_fixture.h"
#include "services/directory_cipher.h"
#include "services/tenant_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QTest>

using namespace testing_support;
using services::TenantException;
using services::TenantService;

class TenantServiceTest : public QObject {
    Q_OBJECT
    ClinicDirectoryFixture m_fx;

    std::optional<QString> stored(const QString& key) { return m_fx.secrets->entries().value(key, QString()).isEmpty()
            ? std::nullopt : std::optional<QString>(m_fx.secrets->entries().value(key)); }
    std::optional<QString> pref(const char* key) { return platform::PreferenceStore::instance().getString(QString::fromLatin1(key)); }

private slots:
    // Qt Test calls this before each test function and before each row of a data table, not just
    // once per class.
    void init() { m_fx.reset(); }

    void codeWithBlanksAndTabIsStoredWithoutThem()
    {
        // Answers only when the code arrives without its blanks: " Ab 1\t2c\n" has to become
        // "Ab12c", and a code sent with inner blanks would get 404.
        m_fx.medical.setHandler(QStringLiteral("/clinicConfig"), [](const LoopbackServer::Request& request) {
            return request.query.queryItemValue(QStringLiteral("code")) == QLatin1String("Ab12c")
                ? jsonAnswer(clinicConfig(QStringLiteral("  North Clinic ")))
                : LoopbackServer::Response{404, {}, {}};
        });
        testing_support::waitFor(TenantService::connect(QStringLiteral(" Ab 1\t2c\n"), AppVertical::medical));
        QCOMPARE(m_fx.medical.requests().size(), 1);
        QCOMPARE(m_fx.medical.requests().first().target, QByteArray("/clinicConfig?code=Ab12c"));
        QCOMPARE(testing_support::waitFor(TenantService::savedCode()), std::optional<QString>(QStringLiteral("Ab12c")));
        QCOMPARE(pref("tenant_directory_pref"), std::optional<QString>(QStringLiteral("medical")));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("North Clinic")));
        // The configuration holds service secrets: it lives in secure storage only.
        QVERIFY(stored(QStringLiteral("tenant_config_blob")));
        QVERIFY(!platform::PreferenceStore::instance().contains(QStringLiteral("tenant_config_blob")));
    }

    void codeIsQueryEncoded()
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("X"))));
        // A raw + is often read as a blank in a query, and & or = would split it, so these go out
        // as %2B, %26 and %3D. The é is sent as its two UTF-8 bytes, C3 A9, while ~ is unreserved
        // and stays. The slash inside the code does not make it an address.
        testing_support::waitFor(TenantService::connect(QStringLiteral("a+b/c&d=é~"), AppVertical::medical));
        QCOMPARE(m_fx.medical.requests().first().target, QByteArray("/clinicConfig?code=a%2Bb%2Fc%26d%3D%C3%A9~"));
    }

    void secondDirectoryAnswersAndSetsEdition()
    {
        // A 404 from the first directory means the code is not known there, so the look-up goes on
        // to the second.
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {404, {}, {}});
        // The edition value carries blanks and a capital; it must still be read as dental,
        // although the connection was started as medical.
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"),
                                jsonAnswer(clinicConfig(QStringLiteral("Smile"), QStringLiteral("p"), QStringLiteral(" Dental "))));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c1"), AppVertical::medical));
        QCOMPARE(Vertical::current(), AppVertical::dental);
        QCOMPARE(TenantService::savedDirectory(), AppVertical::dental);
        // Functions are addressed at the directory that answered, here the dental one, not at the
        // one asked first.
        QVERIFY(TenantService::directoryFunction(QStringLiteral("setStaffPassword"))
                    .startsWith(baseOf(m_fx.dental) + QStringLiteral("/setStaffPassword")));
    }

    void failedConnections_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("firstStatus");  // 0: unreachable
        QTest::addColumn<int>("secondStatus"); // 0: unreachable
        QTest::addColumn<QByteArray>("firstBody");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("secondAsked");

        // Well-formed JSON with the shared section but without web, so it gets past parsing and
        // fails on content.
        const QByteArray noWeb = R"({"firebase":{"shared":{"projectId":"p","messagingSenderId":"1"}}})";
        QTest::newRow("blank code") << " \t " << 200 << 200 << QByteArray() << "INVALID" << 0;
        // Unlike a 404, a server error does not move on to the second directory, although that one
        // would have answered 200 here.
        QTest::newRow("500 ends the look-up") << "c" << 500 << 200 << QByteArray() << "NETWORK: status 500" << 0;
        QTest::newRow("404 then 404") << "c" << 404 << 404 << QByteArray() << "NOT_FOUND" << 1;
        // The trailing blank marks a prefix: the reason after it depends on the system. The dental
        // server counts no request because the base address points elsewhere.
        QTest::newRow("404 then unreachable") << "c" << 404 << 0 << QByteArray() << "NETWORK: " << 0;
        // A 200 whose body cannot be used is final: it counts as INVALID rather than as a reason
        // to ask the second directory, which would have a good answer.
        QTest::newRow("200 not JSON") << "c" << 200 << 200 << QByteArray("<html>login</html>") << "INVALID" << 0;
        QTest::newRow("200 base64 not decrypting") << "c" << 200 << 200 << QByteArray("aGVsbG8gd29ybGQgaGVsbG8gd29ybGQhIQ==")
                                                 << "INVALID" << 0;
        QTest::newRow("200 list") << "c" << 200 << 200 << QByteArray("[1]") << "INVALID" << 0;
        QTest::newRow("200 without firebase.web") << "c" << 200 << 200 << noWeb << "INVALID" << 0;
    }
    void failedConnections()
    {
        QFETCH(QString, code);
        QFETCH(int, firstStatus);
        QFETCH(int, secondStatus);
        QFETCH(QByteArray, firstBody);
        QFETCH(QString, expected);
        QFETCH(int, secondAsked);
        if (firstStatus == 0)
            qputenv("ORVANE_DIRECTORY_BASE", unreachableBase().toUtf8());
        // Set before connect so the address is in place when the look-up starts; the answer
        // prepared below for status 0 is then not served.
        if (secondStatus == 0)
            qputenv("ORVANE_DENTAL_DIRECTORY_BASE", unreachableBase().toUtf8());
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {firstStatus, {{"Content-Type", "application/json"}}, firstBody});
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("D")), secondStatus));

        const QString failure = tenantFailureOf(TenantService::connect(code, AppVertical::medical));
        // An expected text ending in a blank matches as a prefix, and the failure must be longer,
        // so an empty reason does not pass.
        if (expected.endsWith(QLatin1Char(' ')))
            QVERIFY2(failure.startsWith(expected) && failure.size() > expected.size(), qPrintable(failure));
        else
            QCOMPARE(failure, expected);
        QCOMPARE(int(m_fx.dental.requests().size()), secondAsked);
        QVERIFY(m_fx.secrets->entries().isEmpty());
        QVERIFY(!pref("tenant_code_pref"));
        QVERIFY(!TenantService::currentConfig());
    }

    void encryptedAnswerConnectsAndReloads()
    {
        const auto sealed = services::DirectoryCipher::encrypt(
            QString::fromUtf8(jsonBytes(clinicConfig(QStringLiteral("Sealed"), QStringLiteral("p9")))), kTestDirectoryKey);
        QVERIFY(sealed);
        // The line breaks around the sealed text must be tolerated and dropped: the stored copy is
        // compared with the bare text below.
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {200, {{"Content-Type", "text/plain"}}, "\n" + *sealed + "\n"});
        testing_support::waitFor(TenantService::connect(QStringLiteral("s"), AppVertical::medical));
        // What is stored is the encrypted text as received, not the decrypted JSON, so loadSaved()
        // has to decrypt it again.
        QCOMPARE(stored(QStringLiteral("tenant_config_blob")), std::optional<QString>(QString::fromLatin1(*sealed)));

        TenantService::resetProcessState();
        const auto options = testing_support::waitFor(TenantService::loadSaved());
        QVERIFY(options);
        QCOMPARE(options->projectId, QStringLiteral("p9"));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("Sealed")));
    }

    void addressModeStoresNoCode()
    {
        m_fx.medical.setResponse(QStringLiteral("/configs/one.json"), jsonAnswer(clinicConfig(QStringLiteral("ByAddress"))));
        // A full address bypasses the code look-up. There is then no code to ask a directory with,
        // so neither the code nor the directory is saved.
        testing_support::waitFor(TenantService::connect(m_fx.medical.url(QStringLiteral("/configs/one.json")).toString(), AppVertical::dental));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("ByAddress")));
        QVERIFY(!pref("tenant_code_pref"));
        QVERIFY(!pref("tenant_directory_pref"));
        // The connection above left a request in the log; it is cleared so that an empty log
        // afterwards proves revalidate() asked nothing of this server.
        m_fx.medical.clear();
        QVERIFY(!testing_support::waitFor(TenantService::revalidate()).updateUrl);
        QVERIFY(m_fx.medical.requests().isEmpty());

        QCOMPARE(tenantFailureOf(TenantService::connect(m_fx.medical.url(QStringLiteral("/missing")).toString(), AppVertical::medical)),
                 QStringLiteral("NOT_FOUND"));
    }

    // Whatever came before, the clinic connected last is the one a re-check and the next start follow.
    void switchingBetweenCodeAndAddress_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("savedCode"); // "" for none
        QTest::addColumn<QString>("clinicAfterRestart");
        QTest::newRow("code then address") << QStringList{"code", "address"} << "" << "ByAddress";
        // savedCode() falls back to the old secure-storage key, so connecting by address must
        // remove that key too, or the old code would come back.
        QTest::newRow("legacy code then address") << QStringList{"legacy", "address"} << "" << "ByAddress";
        QTest::newRow("address then code") << QStringList{"address", "code"} << "c1" << "ByCode";
        QTest::newRow("code, address, code") << QStringList{"code", "address", "code"} << "c1" << "ByCode";
    }
    void switchingBetweenCodeAndAddress()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, savedCode);
        QFETCH(QString, clinicAfterRestart);
        // Each source gives its clinic a different name, so the name seen after the restart tells
        // which configuration was kept.
        m_fx.medical.setResponse(QStringLiteral("/configs/one.json"), jsonAnswer(clinicConfig(QStringLiteral("ByAddress"))));
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"),
                                jsonAnswer(clinicConfig(QStringLiteral("ByCode"), QStringLiteral("p"), QStringLiteral("dental"))));
        for (const QString& step : steps) {
            if (step == QLatin1String("legacy"))
                m_fx.secrets->write(QStringLiteral("tenant_code"), QStringLiteral("c1"));
            else if (step == QLatin1String("code"))
                testing_support::waitFor(TenantService::connect(QStringLiteral("c1"), AppVertical::dental));
            else
                testing_support::waitFor(TenantService::connect(m_fx.medical.url(QStringLiteral("/configs/one.json")).toString(),
                                                                AppVertical::medical));
        }
        QCOMPARE(testing_support::waitFor(TenantService::savedCode()).value_or(QString()), savedCode);
        // Without a saved code the directory reads medical; c1 was connected through dental, so
        // that is what must be kept with it.
        QCOMPARE(TenantService::savedDirectory(), savedCode.isEmpty() ? AppVertical::medical : AppVertical::dental);

        // The re-check has to come before the restart: a leftover code would fetch ByCode and
        // overwrite the stored ByAddress copy, which the reload would then show.
        testing_support::waitFor(TenantService::revalidate());
        TenantService::resetProcessState();
        QVERIFY(testing_support::waitFor(TenantService::loadSaved()));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(clinicAfterRestart));
    }

    void plainHttpOnlyOnLoopback()
    {
        // An address with plain http to another host counts as bad input, INVALID. A directory
        // base with plain http is reported as NETWORK below.
        QCOMPARE(tenantFailureOf(TenantService::connect(QStringLiteral("http://clinic.example/config.json"), AppVertical::medical)),
                 QStringLiteral("INVALID"));
        qputenv("ORVANE_DIRECTORY_BASE", "http://directory.example");
        qputenv("ORVANE_DENTAL_DIRECTORY_BASE", "http://directory.example");
        QVERIFY(tenantFailureOf(TenantService::connect(QStringLiteral("c"), AppVertical::medical)).startsWith(QLatin1String("NETWORK: ")));
    }

    void optionsFromConfiguration()
    {
        QJsonObject config = clinicConfig(QStringLiteral("N"), QStringLiteral("proj"));
        auto options = TenantService::optionsFromJson(config);
        QCOMPARE(options.apiKey, QStringLiteral("key"));
        QCOMPARE(options.appId, QStringLiteral("app"));
        QCOMPARE(options.messagingSenderId, QStringLiteral("42"));
        QVERIFY(options.storageBucket.startsWith(QLatin1String("proj.")));
        QVERIFY(options.authDomain.startsWith(QLatin1String("proj.")));
        QVERIFY(options.databaseUrl.isEmpty());

        // The section may sit at the top level; the server database address is carried through.
        QJsonObject firebase = config.value(QStringLiteral("firebase")).toObject();
        QJsonObject shared = firebase.value(QStringLiteral("shared")).toObject();
        shared.insert(QStringLiteral("databaseUrl"), QStringLiteral("postgresql://db.example/clinic"));
        shared.insert(QStringLiteral("storageBucket"), QStringLiteral("bucket"));
        firebase.insert(QStringLiteral("shared"), shared);
        options = TenantService::optionsFromJson(firebase);
        QCOMPARE(options.databaseUrl, QStringLiteral("postgresql://db.example/clinic"));
        QCOMPARE(options.storageBucket, QStringLiteral("bucket"));

        // A missing section is a format error, while a value of the wrong kind, the number 7 as
        // project id, is a type error.
        firebase.remove(QStringLiteral("web"));
        QVERIFY_THROWS_EXCEPTION(services::ConfigFormatError, TenantService::optionsFromJson(firebase));
        shared.insert(QStringLiteral("projectId"), 7);
        // The web section is supplied again so that its absence does not trigger the format error
        // before the project id is looked at.
        config.insert(QStringLiteral("firebase"), QJsonObject{{QStringLiteral("shared"), shared},
                                                              {QStringLiteral("web"), clinicConfig({}).value("firebase")["web"]}});
        QVERIFY_THROWS_EXCEPTION(services::ConfigTypeError, TenantService::optionsFromJson(config));
    }

    void gettersOfTheCurrentConfiguration()
    {
        // Before any connection the portal has no value, while the key getter gives an empty
        // string instead of an empty optional.
        QCOMPARE(TenantService::portalUrl(), std::nullopt);
        QCOMPARE(TenantService::geminiApiKey(), QString());
        QJsonObject config = clinicConfig(QStringLiteral("N"), QStringLiteral("proj-7"));
        // A phone sent as a JSON number must come out in plain digits. 7501234567 does not fit in
        // 32 bits, and default double formatting could give 7.50123e+09.
        config.insert(QStringLiteral("phone"), 7501234567.0);
        config.insert(QStringLiteral("secrets"), QJsonObject{{QStringLiteral("geminiApiKey"), QStringLiteral(" g ")},
                                                             {QStringLiteral("cloudinaryApiKey"), QString()}});
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(config));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c"), AppVertical::medical));
        QCOMPARE(TenantService::clinicPhone(), std::optional<QString>(QStringLiteral("7501234567")));
        // Keys are handed out exactly as sent, blanks included, unlike the clinic name.
        QCOMPARE(TenantService::geminiApiKey(), QStringLiteral(" g "));
        QCOMPARE(TenantService::cloudinaryApiKey(), QString());
        QCOMPARE(TenantService::portalUrl(), std::optional<QString>(QStringLiteral("https://proj-7.web.orvane.app")));
        QCOMPARE(TenantService::nameFrom(QJsonObject{{QStringLiteral("name"), QStringLiteral("  ")}}), std::nullopt);
    }

    void revalidateRefreshesStorageOnly()
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("Old"))));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c"), AppVertical::medical));
        const auto before = stored(QStringLiteral("tenant_config_blob"));

        // A captive portal's page is not a configuration: the stored copy stays.
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {200, {{"Content-Type", "text/html"}}, "<html>Sign in to Wi-Fi</html>"});
        QVERIFY(!testing_support::waitFor(TenantService::revalidate()).updateUrl);
        QCOMPARE(stored(QStringLiteral("tenant_config_blob")), before);

        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("New"))));
        QVERIFY(!testing_support::waitFor(TenantService::revalidate()).updateUrl);
        // The new copy goes to storage while the running program keeps the old configuration;
        // loadSaved() picks the new one up at the next start.
        QVERIFY(stored(QStringLiteral("tenant_config_blob"))->contains(QLatin1String("New")));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("Old")));
        QCOMPARE(m_fx.medical.requests().last().target, QByteArray("/clinicConfig?code=c"));
    }

    void revalidateMinimumVersion_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("minVersion");
        QTest::addColumn<bool>("gated");
        // The running program is 1.2.0, so 1.3 gates it once the blanks are trimmed.
        QTest::newRow("newer required") << 200 << QByteArray(" 1.3 ") << true;
        // The header counts even on a 503, and the leading v is dropped: 1.2.1 is above 1.2.0.
        QTest::newRow("newer required, any status") << 503 << QByteArray("v1.2.1") << true;
        // Missing parts count as 0, so 1.2 equals 1.2.0 and does not gate.
        QTest::newRow("same version") << 200 << QByteArray("1.2") << false;
        QTest::newRow("blank header") << 200 << QByteArray("  ") << false;
    }
    void revalidateMinimumVersion()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, minVersion);
        QFETCH(bool, gated);
        // Written directly instead of through connect, so the request logs hold only what the
        // re-check sends.
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QStringLiteral("c"));
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_directory_pref"), QStringLiteral("dental"));
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"),
                                {status, {{"X-Min-Version", minVersion}}, jsonBytes(clinicConfig(QStringLiteral("N")))});
        const auto check = testing_support::waitFor(TenantService::revalidate());
        QCOMPARE(bool(check.updateUrl), gated);
        // The download page is on the medical host even though the dental directory asked for the
        // update.
        if (gated)
            QCOMPARE(*check.updateUrl, baseOf(m_fx.medical) + QStringLiteral("/download"));
        QVERIFY(m_fx.medical.requests().isEmpty());
    }

    void isOlder_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("older");
        // Parts compare as numbers: 10 is above 9, although as text "10" sorts before "9".
        QTest::newRow("1.2.10 vs 1.2.9") << "1.2.10" << "1.2.9" << false;
        QTest::newRow("1.2 vs 1.2.1") << "1.2" << "1.2.1" << true;
        QTest::newRow("v2.0 vs 2") << "v2.0" << "2" << false;
        QTest::newRow("2 vs v2.0.1") << "2" << "v2.0.1" << true;
        QTest::newRow("1.2.0+7 vs 1.2.0") << "1.2.0+7" << "1.2.0" << false;
        QTest::newRow("equal") << "1.0.0" << "1.0.0" << false;
        // An empty part counts as 0, so 1..3 equals 1.0.3.
        QTest::newRow("empty part") << "1..3" << "1.0.3" << false;
    }
    void isOlder()
    {
        QFETCH(QString, app);
        QFETCH(QString, minimum);
        QFETCH(bool, older);
        QCOMPARE(TenantService::isOlder(app, minimum), older);
    }

    void legacySecureStorageFallbacks()
    {
        m_fx.secrets->write(QStringLiteral("tenant_code"), QStringLiteral("legacy-code"));
        QCOMPARE(testing_support::waitFor(TenantService::savedCode()), std::optional<QString>(QStringLiteral("legacy-code")));
        // An empty preference is treated like a missing one and must not hide the old key.
        platform::PreferenceStore::instance().setString(QStringLiteral("tenant_code_pref"), QString());
        QCOMPARE(testing_support::waitFor(TenantService::savedCode()), std::optional<QString>(QStringLiteral("legacy-code")));

        m_fx.secrets->write(QStringLiteral("tenant_config_json"), QString::fromUtf8(jsonBytes(clinicConfig(QStringLiteral("Legacy")))));
        QVERIFY(testing_support::waitFor(TenantService::loadSaved()));
        QCOMPARE(TenantService::clinicName(), std::optional<QString>(QStringLiteral("Legacy")));

        // A present but unusable copy wins over the legacy one: no configuration.
        m_fx.secrets->write(QStringLiteral("tenant_config_blob"), QStringLiteral("{\"name\":\"no options\"}"));
        QVERIFY(!testing_support::waitFor(TenantService::loadSaved()));
        // The configuration loaded a moment ago is dropped as well, so the service does not go on
        // with Legacy after a failed load.
        QCOMPARE(TenantService::clinicName(), std::nullopt);

        // The code preference is still empty, so savedCode() has to read the failing store; both
        // calls answer with nothing instead of throwing.
        m_fx.secrets->setFailure(QStringLiteral("keyring locked"));
        QVERIFY(!testing_support::waitFor(TenantService::loadSaved()));
        QCOMPARE(testing_support::waitFor(TenantService::savedCode()), std::nullopt);
    }

    void clearForgetsEverything()
    {
        m_fx.dental.setResponse(QStringLiteral("/clinicConfig"),
                                jsonAnswer(clinicConfig(QStringLiteral("D"), QStringLiteral("p"), QStringLiteral("dental"))));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c"), AppVertical::dental));
        // Planted so that clear() must remove the old key as well as the ones the connection
        // wrote.
        m_fx.secrets->write(QStringLiteral("tenant_code"), QStringLiteral("old"));
        QCOMPARE(Vertical::current(), AppVertical::dental);

        testing_support::waitFor(TenantService::clear());
        QCOMPARE(TenantService::clinicName(), std::nullopt);
        QCOMPARE(Vertical::current(), AppVertical::medical);
        QVERIFY(m_fx.secrets->entries().isEmpty());
        QVERIFY(!pref("tenant_code_pref"));
        QVERIFY(!pref("tenant_directory_pref"));
    }

    void clearTriesEveryRemoval()
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("M"))));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c"), AppVertical::medical));
        // From here secure storage fails. clear() must not throw or stop at that point: the
        // preference and the configuration in memory still have to go.
        m_fx.secrets->setFailure(QStringLiteral("keyring locked"));
        testing_support::waitFor(TenantService::clear());
        QVERIFY(!pref("tenant_code_pref"));
        QCOMPARE(TenantService::clinicName(), std::nullopt);
    }

    void fetchConfigStoresNothing()
    {
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(clinicConfig(QStringLiteral("Lab partner"))));
        // Hands the configuration back without making this clinic the current one: nothing goes to
        // secure storage and currentConfig() stays empty.
        const QJsonObject config = testing_support::waitFor(TenantService::fetchConfig(QStringLiteral(" x 1 ")));
        QCOMPARE(TenantService::nameFrom(config), std::optional<QString>(QStringLiteral("Lab partner")));
        QVERIFY(m_fx.secrets->entries().isEmpty());
        QVERIFY(!TenantService::currentConfig());

        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), {500, {}, {}});
        // Here the failure carries no status text, while connect reports "NETWORK: status 500" for
        // the same answer.
        QCOMPARE(tenantFailureOf(TenantService::fetchConfig(QStringLiteral("x"))), QStringLiteral("NETWORK"));
        QCOMPARE(tenantFailureOf(TenantService::fetchConfig(QStringLiteral(" "))), QStringLiteral("INVALID"));
    }
};

ORVANE_TEST(TenantServiceTest)
#include "tenant_service_test.moc"
