/*
 * Checks which picture the logo widget reports: the built-in asset while no clinic is connected,
 * the clinic's own image once its configuration has brought one, and the drawn fallback. The
 * fixture is reset before each test so that a clinic connected in one does not carry over.
 */
#include "branding/app_colors.h"
#include "services/clinic_directory_fixture.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/clinic_logo.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace testing_support;
using widgets::ClinicLogo;

class ClinicLogoTest : public QObject {
    Q_OBJECT
    ClinicDirectoryFixture m_fx;

private slots:
    void init() { m_fx.reset(); }

    void withoutClinicLogoShowsTheEditionLogo()
    {
        ClinicLogo logo(40);
        QCOMPARE(logo.size(), QSize(40, 40));
        QVERIFY(!logo.showsClinicLogo());
        QVERIFY(logo.showsAsset());
    }

    void showsTheClinicLogoOnceLoaded()
    {
        // A small PNG is made in memory and travels as base64 text inside the configuration, which
        // must be in place before connect asks for it.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QJsonObject config = clinicConfig(QStringLiteral("N"));
        config.insert(QStringLiteral("branding"), QJsonObject{{QStringLiteral("logoBase64"), QString::fromLatin1(png.toBase64())}});
        m_fx.medical.setResponse(QStringLiteral("/clinicConfig"), jsonAnswer(config));
        testing_support::waitFor(services::TenantService::connect(QStringLiteral("c"), AppVertical::medical));

        ClinicLogo logo(72);
        // Polls, because the image may appear after the constructor returns.
        QTRY_VERIFY(logo.showsClinicLogo());
    }

    void letterFallbackOnTheSecondaryColour()
    {
        const QImage fallback = ClinicLogo::letterFallback(40).toImage();
        QCOMPARE(fallback.pixelColor(0, 0).alpha(), 0); // rounded corner
        // Halfway down near the left edge the plain background shows, clear of the rounded
        // corners.
        QCOMPARE(fallback.pixelColor(3, 20).rgb(), AppColors::secondary.rgb());
    }
};

ORVANE_TEST(ClinicLogoTest)
#include "clinic_logo_test.moc"
