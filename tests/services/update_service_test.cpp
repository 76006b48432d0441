/*
 * Checks how the update manifest on the web host is turned into an offer, and how a new version is
 * announced. checkForUpdate() answers with an update or nothing, check() throws when the manifest
 * request fails, and updateToAnnounce() adds the memory of the version last announced. That memory
 * sits in the preference store, so init() resets the fixture before each case; cases that ask the
 * service publish a manifest answer first.
 */
#include "clinic_directory_fixture.h"
#include "services/update_notice.h"
#include "services/update_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTest>

using namespace testing_support;
using services::AvailableUpdate;
using services::UpdateNotice;
using services::UpdateService;

namespace {

QByteArray manifest(const QString& version, const QString& url)
{
    return jsonBytes(QJsonObject{{QStringLiteral("windows"), QJsonObject{{QStringLiteral("version"), version},
                                                                         {QStringLiteral("url"), url},
                                                                         {QStringLiteral("notes"), QStringLiteral("n")}}}});
}

const QString kDownload = QStringLiteral("https://downloads.example/orvane-1.3.0.exe");

} // namespace

class UpdateServiceTest : public QObject {
    Q_OBJECT
    ClinicDirectoryFixture m_fx; // the web host is the medical loopback server; the program is 1.2.0

    void publish(int status, const QByteArray& body)
    {
        m_fx.medical.setResponse(QStringLiteral("/update.json"), {status, {{"Content-Type", "application/json"}}, body});
    }
    // Reads the version the notice wrote down last; no value means none was announced since the
    // reset.
    std::optional<QString> announced()
    {
        return platform::PreferenceStore::instance().getString(QStringLiteral("update_notice_announced_version"));
    }

private slots:
    void init() { m_fx.reset(); }

    void isNewer_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.4.0 vs 1.3.9") << "1.4.0" << "1.3.9" << true;
        QTest::newRow("1.3 vs 1.3.0") << "1.3" << "1.3.0" << false;
        // "2+7" is not a number as a whole and counts as 0, so the manifest version is 1.0, equal
        // to the program's and not newer.
        QTest::newRow("2+7 counts as 0") << "1.2+7" << "1.0" << false;
        QTest::newRow("blanks around parts") << " 1 . 5 " << "1.4" << true;
        QTest::newRow("older") << "1.2.9" << "1.2.10" << false;
    }
    void isNewer()
    {
        QFETCH(QString, manifest);
        QFETCH(QString, app);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::isNewer(manifest, app), newer);
    }

    void checkDecisions_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        // Version and address arrive with blanks; the offer must hold them trimmed, as the exact
        // comparison in the test expects.
        QTest::newRow("newer") << 200 << manifest(QStringLiteral(" 1.3.0 "), QStringLiteral(" ") + kDownload) << true;
        QTest::newRow("same version") << 200 << manifest(QStringLiteral("1.2"), kDownload) << false;
        QTest::newRow("no windows entry") << 200 << jsonBytes(QJsonObject{{QStringLiteral("linux"), QJsonObject{{QStringLiteral("version"), QStringLiteral("9")}}}}) << false;
        QTest::newRow("empty url") << 200 << manifest(QStringLiteral("1.3.0"), QStringLiteral("  ")) << false;
        // The version is newer, but a download over plain http is not offered.
        QTest::newRow("plain http download") << 200 << manifest(QStringLiteral("1.3.0"), QStringLiteral("http://downloads.example/x.exe")) << false;
        // A failed request gives no offer here and no exception; check() is the one that reports
        // it.
        QTest::newRow("not found") << 404 << QByteArray() << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << false;
    }
    void checkDecisions()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, offered);
        publish(status, body);
        const auto update = testing_support::waitFor(UpdateService::checkForUpdate());
        QCOMPARE(bool(update), offered);
        if (offered)
            QCOMPARE(*update, (AvailableUpdate{QStringLiteral("1.3.0"), kDownload}));
    }

    void manifestStatusIsTheCheckError()
    {
        publish(404, {});
        try {
            testing_support::waitFor(UpdateService::check());
            // Reached only if no exception came; without it the case would pass silently.
            QFAIL("no failure");
        } catch (const services::UpdateCheckError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("update manifest returned 404"));
        }
    }

    void newVersionIsAnnouncedOnce()
    {
        publish(200, manifest(QStringLiteral("1.3.0"), kDownload));
        // Tells the notice that the screen is still there to show it.
        const auto shown = [] { return true; };
        QCOMPARE(testing_support::waitFor(UpdateNotice::updateToAnnounce(shown)),
                 std::optional<AvailableUpdate>(AvailableUpdate{QStringLiteral("1.3.0"), kDownload}));
        QCOMPARE(announced(), std::optional<QString>(QStringLiteral("1.3.0")));
        // Same manifest, but 1.3.0 is now the stored version, so there is nothing to announce.
        QCOMPARE(testing_support::waitFor(UpdateNotice::updateToAnnounce(shown)), std::nullopt);
        // The manual check still answers.
        QVERIFY(testing_support::waitFor(UpdateService::check()));

        // The memory is a version, not a flag: 1.4.0 differs from the stored 1.3.0 and is
        // announced in its turn.
        publish(200, manifest(QStringLiteral("1.4.0"), kDownload));
        QVERIFY(testing_support::waitFor(UpdateNotice::updateToAnnounce(shown)));
    }

    void closedScreenShowsAndStoresNothing()
    {
        publish(200, manifest(QStringLiteral("1.3.0"), kDownload));
        QCOMPARE(testing_support::waitFor(UpdateNotice::updateToAnnounce([] { return false; })), std::nullopt);
        // Leaving the preference unset lets the same version be announced the next time a screen
        // is open.
        QCOMPARE(announced(), std::nullopt);
    }
};

ORVANE_TEST(UpdateServiceTest)
#include "update_service_test.moc"
