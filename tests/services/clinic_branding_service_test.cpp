/*
 * Checks how a clinic's logo and PDF header are found from its configuration: from inline base64
 * text, from a download off a loopback server, or from a file in the cache folder. Tests build a
 * configuration with withBranding, ask through logoOf or headerOf, which block until the answer is
 * there, and then compare the bytes, the files in the cache folder and the requests the server
 * recorded. The fixture and the cache folder are shared by the tests, so init() clears both before
 * each one.
 */
#include "clinic_directory_fixture.h"
#include "services/clinic_branding_service.h"
#include "services/tenant_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace testing_support;
using services::ClinicBrandingService;
using services::TenantService;

namespace {

// Sixteen bytes are enough, because the tests only compare bytes and nothing here draws the image.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// The project id matters to the cache as well: the cache file names begin with it.
QJsonObject withBranding(const QJsonObject& branding, const QString& projectId = QStringLiteral("clinic-one"))
{
    QJsonObject config = clinicConfig(QStringLiteral("N"), projectId);
    config.insert(QStringLiteral("branding"), branding);
    return config;
}

std::optional<QByteArray> logoOf(const QJsonObject& config)
{
    return testing_support::waitFor(ClinicBrandingService::logo(config));
}

std::optional<QByteArray> headerOf(const QJsonObject& config)
{
    return testing_support::waitFor(ClinicBrandingService::pdfHeader(config));
}

} // namespace

class ClinicBrandingServiceTest : public QObject {
    Q_OBJECT
    ClinicDirectoryFixture m_fx;

    // These helpers stay outside the private slots, because QTest would run them as tests there.
    QString imageUrl(const QString& path) { return m_fx.medical.url(path).toString(); }
    QStringList cacheFiles() { return QDir(ClinicBrandingService::cacheFolder()).entryList(QDir::Files); }

private slots:
    void init()
    {
        // The fixture's reset() clears the server, so the two responses below have to be
        // registered after it.
        m_fx.reset();
        // A file left by an earlier test would break the checks that compare the folder's whole
        // content.
        QDir(ClinicBrandingService::cacheFolder()).removeRecursively();
        m_fx.medical.setResponse(QStringLiteral("/logo.png"), {200, {{"Content-Type", "image/png"}}, kPng});
        // The extra "H" makes the header differ from the logo, so a comparison shows which of the
        // two images was returned.
        m_fx.medical.setResponse(QStringLiteral("/header.png"), {200, {{"Content-Type", "image/png"}}, kPng + "H"});
    }

    void inlineLogoWinsOverAddress()
    {
        // The base64 text has a data: prefix and, after its eighth character, a line break and a
        // space. The comparison below holds only if none of these end up in the decoded bytes.
        const QString dataAddress = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64()).insert(8, QStringLiteral("\r\n "));
        const auto config = withBranding({{QStringLiteral("logoBase64"), dataAddress}, {QStringLiteral("logoUrl"), imageUrl(QStringLiteral("/logo.png"))}});
        QCOMPARE(logoOf(config), std::optional<QByteArray>(kPng));
        // The logo address would have answered with the same bytes, so only the empty request list
        // shows that the inline text was used.
        QVERIFY(m_fx.medical.requests().isEmpty());
    }

    void downloadedHeaderIsCachedWhole()
    {
        const auto config = withBranding({{QStringLiteral("header"), imageUrl(QStringLiteral("/header.png"))}});
        const auto fileName = ClinicBrandingService::pdfHeaderCacheFileNameForConfig(config);
        QVERIFY(fileName && fileName->startsWith(QLatin1String("clinic-one_header_")) && fileName->endsWith(QLatin1String(".image")));

        QCOMPARE(headerOf(config), std::optional<QByteArray>(kPng + "H"));
        // Comparing the whole list also rules out a second file left beside the finished one.
        QCOMPARE(cacheFiles(), QStringList{*fileName});
        QFile file(ClinicBrandingService::cacheFolder() + QLatin1Char('/') + *fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kPng + "H");

        // The memory answers within the process, the file after a restart: one download in all.
        QCOMPARE(headerOf(config), std::optional<QByteArray>(kPng + "H"));
        ClinicBrandingService::clearMemory();
        QCOMPARE(headerOf(config), std::optional<QByteArray>(kPng + "H"));
        QCOMPARE(m_fx.medical.requestsTo(QStringLiteral("/header.png")).size(), 1);
    }

    void overlappingDownloadsLeaveOneWholeFile()
    {
        const auto config = withBranding({{QStringLiteral("logoUrl"), imageUrl(QStringLiteral("/slow.png"))}});
        // The delay of 100 ms keeps the first download unfinished while the second one starts.
        m_fx.medical.setResponse(QStringLiteral("/slow.png"), {200, {}, kPng, std::chrono::milliseconds(100)});
        const auto fileName = *ClinicBrandingService::logoCacheFileNameForConfig(config);
        // QCoro tasks start when they are called, so both downloads are under way for the same
        // file name before either is waited for. How many requests this takes is left open; both
        // results must be complete and one file must remain.
        auto first = ClinicBrandingService::cachedRemoteBrandingImage(imageUrl(QStringLiteral("/slow.png")), fileName);
        auto second = ClinicBrandingService::cachedRemoteBrandingImage(imageUrl(QStringLiteral("/slow.png")), fileName);
        QCOMPARE(testing_support::waitFor(std::move(first)), std::optional<QByteArray>(kPng));
        QCOMPARE(testing_support::waitFor(std::move(second)), std::optional<QByteArray>(kPng));
        QCOMPARE(cacheFiles(), QStringList{fileName});
    }

    void failedDownloadIsNotRemembered()
    {
        const auto config = withBranding({{QStringLiteral("logoUrl"), imageUrl(QStringLiteral("/later.png"))}});
        m_fx.medical.setResponse(QStringLiteral("/later.png"), {503, {}, "busy"});
        QCOMPARE(logoOf(config), std::nullopt);
        QVERIFY(cacheFiles().isEmpty());
        // The same address now answers properly. Getting the image shows that the earlier failure
        // was kept neither in memory nor on disk.
        m_fx.medical.setResponse(QStringLiteral("/later.png"), {200, {}, kPng});
        QCOMPARE(logoOf(config), std::optional<QByteArray>(kPng));
    }

    void headerFallsBackToLogo()
    {
        const auto inlineLogo = QJsonObject{{QStringLiteral("logoBase64"), QString::fromLatin1(kPng.toBase64())}};
        QCOMPARE(headerOf(withBranding(inlineLogo)), std::optional<QByteArray>(kPng));
        auto broken = inlineLogo;
        // No response is registered for /gone.png, so the header cannot be fetched and the inline
        // logo has to take its place. The header is an object with a url here, not a plain string
        // as in downloadedHeaderIsCachedWhole.
        broken.insert(QStringLiteral("header"), QJsonObject{{QStringLiteral("url"), imageUrl(QStringLiteral("/gone.png"))}});
        QCOMPARE(headerOf(withBranding(broken)), std::optional<QByteArray>(kPng));
        QCOMPARE(headerOf(clinicConfig(QStringLiteral("no branding"))), std::nullopt);
    }

    void fileNamesFollowTheClinic()
    {
        const auto branding = QJsonObject{{QStringLiteral("logoUrl"), QStringLiteral("https://img.example/logo.png")}};
        // The dot and the space of the project id both become underscores in the file name.
        const auto first = ClinicBrandingService::logoCacheFileNameForConfig(withBranding(branding, QStringLiteral("a.b c")));
        QVERIFY(first && first->startsWith(QLatin1String("a_b_c_")));
        // The prefix has 6 characters, then come 20 more, then 6 for the length of ".image": 32 in
        // all.
        QCOMPARE(first->size(), QStringLiteral("a_b_c_").size() + 20 + 6);
        const auto other = ClinicBrandingService::logoCacheFileNameForConfig(withBranding(branding, QStringLiteral("other")));
        // The image address is the same for both clinics, yet the names differ, so one clinic's
        // file is not taken for the other's.
        QVERIFY(other != first);
        QCOMPARE(ClinicBrandingService::logoCacheFileNameForConfig(clinicConfig(QStringLiteral("x"))), std::nullopt);
    }

    void plainHttpElsewhereIsRefused()
    {
        const auto config = withBranding({{QStringLiteral("logoUrl"), QStringLiteral("http://img.example/logo.png")}});
        // The result looks like that of a failed download: no logo and nothing stored.
        QCOMPARE(logoOf(config), std::nullopt);
        QVERIFY(cacheFiles().isEmpty());
    }

    void connectCachesBothImages()
    {
        const auto config = withBranding({{QStringLiteral("logoUrl"), imageUrl(QStringLiteral("/logo.png"))},
                                          {QStringLiteral("headerUrl"), imageUrl(QStringLiteral("/header.png"))}});
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(config));
        testing_support::waitFor(TenantService::connect(QStringLiteral("c"), AppVertical::medical));
        // The count is checked once, without polling, so both files must already be written when
        // the connect task ends.
        QCOMPARE(cacheFiles().size(), 2);
        QCOMPARE(testing_support::waitFor(TenantService::clinicLogo()), std::optional<QByteArray>(kPng));
        // Asking for the logo after connecting must be answered from what connect stored, so the
        // server still counts one request.
        QCOMPARE(m_fx.medical.requestsTo(QStringLiteral("/logo.png")).size(), 1);
    }
};

// The moc file is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code compiled in the same file.
ORVANE_TEST(ClinicBrandingServiceTest)
#include "clinic_branding_service_test.moc"
