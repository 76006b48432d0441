#include "media_host_fixture.h"
#include "services/media/remote_image.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using services::CloudinaryAccount;
using services::CloudinaryService;
namespace ts = testing_support;

namespace {

// One orvane-media process on a free loopback port, its secret given the way scripts/run gives it.
class MediaProgram {
public:
    MediaProgram()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_MEDIA_API_SECRET"), ts::kMediaSecret);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(ORVANE_MEDIA_BINARY));
        m_process.setArguments({QStringLiteral("--folder"), m_store.path(), QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--cloud-name"), ts::kMediaCloud, QStringLiteral("--api-key"), ts::kMediaKey});
        m_process.start();
        if (!m_process.waitForReadyRead(10000))
            return;
        const QString banner = QString::fromUtf8(m_process.readAllStandardOutput());
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(" on ([0-9.]+:\\d+)")).match(banner);
        if (match.hasMatch())
            m_base = QStringLiteral("http://") + match.captured(1);
    }
    ~MediaProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString base() const { return m_base; }
    QByteArray output()
    {
        return m_process.readAllStandardOutput() + m_process.readAllStandardError();
    }

private:
    QTemporaryDir m_store;
    QProcess m_process;
    QString m_base;
};

} // namespace

class MediaProgramTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        qunsetenv("ORVANE_IMAGE_HOST_BASE");
        services::TenantService::resetProcessState();
    }

    // The client against the real program: upload, fetch back, refuse a wrong secret, destroy.
    void uploadFetchAndDestroyThroughTheProgram()
    {
        MediaProgram program;
        QVERIFY2(!program.base().isEmpty(), "orvane-media did not start");
        qputenv("ORVANE_IMAGE_HOST_BASE", program.base().toUtf8());
        ts::MediaHostFixture::useTenantAccount(CloudinaryAccount{ts::kMediaCloud, ts::kMediaKey, ts::kMediaSecret});

        const QByteArray jpeg = ts::smallTestJpeg(QSize(64, 48), Qt::darkMagenta, 80);
        const auto uploaded = ts::waitFor(
            CloudinaryService::uploadImageBytes(jpeg, QStringLiteral("scan.jpg"), QStringLiteral("visit_items/p7")));
        QVERIFY(uploaded);
        QVERIFY(uploaded->publicId.startsWith(QStringLiteral("visit_items/p7/")));
        QVERIFY(uploaded->secureUrl.startsWith(program.base() + "/" + ts::kMediaCloud + "/image/upload/"));
        QCOMPARE(ts::waitFor(services::RemoteImage::fetch(uploaded->secureUrl)).value_or(QByteArray()), jpeg);

        const CloudinaryAccount wrong{ts::kMediaCloud, ts::kMediaKey, QStringLiteral("not-the-secret")};
        QVERIFY(!ts::waitFor(CloudinaryService::deleteImageFor(wrong, uploaded->publicId)));
        QVERIFY(ts::waitFor(services::RemoteImage::fetch(uploaded->secureUrl)));

        QVERIFY(ts::waitFor(CloudinaryService::deleteImage(uploaded->publicId)));
        QVERIFY(!ts::waitFor(services::RemoteImage::fetch(uploaded->secureUrl)));
        QVERIFY(!ts::waitFor(CloudinaryService::deleteImage(uploaded->publicId)));
        QVERIFY(!program.output().contains(ts::kMediaSecret.toUtf8()));
    }
};

ORVANE_TEST(MediaProgramTest)
#include "media_program_test.moc"
