#include "media_host_fixture.h"
#include "services/media/remote_image.h"
#include "support/test_registry.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>

using services::CloudinaryAccount;
using services::CloudinaryService;
namespace ts = testing_support;

namespace {

// One orvane-media process on a free loopback port, its secret given the way scripts/run gives it.
class MediaProgram {
public:
    // temporaryFolder: where it keeps what it is receiving (the system's when empty). measured: its resident
    // memory is what it holds, in every build: under the address sanitizer, whose allocator otherwise keeps
    // freed memory aside for a while (its quarantine, up to 256 MiB) where the system's reuses it at once.
    explicit MediaProgram(const QString& temporaryFolder = {}, bool measured = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_MEDIA_API_SECRET"), ts::kMediaSecret);
        if (!temporaryFolder.isEmpty())
            environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        if (measured) {
            const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                sanitizer + (sanitizer.isEmpty() ? QString() : QStringLiteral(":"))
                    + QStringLiteral("quarantine_size_mb=0"));
        }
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
    quint16 port() const { return quint16(QUrl(m_base).port()); }
    QString storeFolder() const { return m_store.path(); }
    // The program's open network connections, its listening one included.
    int openSockets() const
    {
        int count = 0;
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(m_process.processId()));
        for (const QFileInfo& fd : descriptors.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            count += fd.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
        return count;
    }
    // How many files the program holds open in that folder (a temporary file may have no name there).
    int filesHeldIn(const QString& folder) const
    {
        int count = 0;
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(m_process.processId()));
        for (const QFileInfo& fd : descriptors.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            count += fd.symLinkTarget().startsWith(folder + QLatin1Char('/')) ? 1 : 0;
        return count;
    }
    // The program's resident memory now, in KiB; -1 when it cannot be read.
    qint64 residentKilobytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }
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

    // Many large unsigned uploads at once: each waits in a private temporary file, not in memory, is refused
    // without being kept, and leaves no file behind; a large signed upload still goes through.
    void largeUploadsAreHeldOnDiskAndRefusedOnesLeaveNothing()
    {
        QTemporaryDir receiving;
        MediaProgram program(receiving.path(), true);
        QVERIFY2(!program.base().isEmpty(), "orvane-media did not start");
        const qint64 idle = program.residentKilobytes();
        QVERIFY(idle > 0);
        const int idleSockets = program.openSockets();

        const qint64 fileBytes = 25LL * 1024 * 1024 - 4096;
        const QByteArray head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF";
        const QByteArray tail = "\r\n--b--\r\n";
        const qint64 length = head.size() + fileBytes + tail.size();
        // Two clients' worth of uploads from a shell, so the sending costs this process nothing.
        const QString upload = QStringLiteral(
            "{ printf 'POST /v1_1/%1/image/upload HTTP/1.1\\r\\nHost: x\\r\\nContent-Type: multipart/form-data; "
            "boundary=b\\r\\nContent-Length: %2\\r\\n\\r\\n--b\\r\\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"x.jpg\"\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n\\377\\330\\377'; head -c %3 /dev/zero; "
            "printf '\\r\\n--b--\\r\\n'; } >/dev/tcp/127.0.0.1/%4 2>/dev/null")
                                   .arg(ts::kMediaCloud)
                                   .arg(length)
                                   .arg(fileBytes)
                                   .arg(program.port());
        QProcess senders;
        senders.start(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral("for i in $(seq 32); do ( %1 ) & done; wait").arg(upload)});
        QVERIFY(senders.waitForStarted(5000));
        qint64 peak = idle;
        QElapsedTimer waited;
        waited.start();
        while (senders.state() != QProcess::NotRunning && waited.elapsed() < 120000) {
            peak = std::max(peak, program.residentKilobytes());
            senders.waitForFinished(10);
        }
        QCOMPARE(senders.state(), QProcess::NotRunning);
        qInfo("32 unsigned uploads of 25 MiB: resident memory grew by %lld KiB at most", peak - idle);
        QVERIFY2(peak - idle < 64 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(peak - idle)));

        const auto filesIn = [](const QString& folder) {
            QStringList found;
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            return found;
        };
        // Done with every sender (what they sent may still be on its way in), it holds no temporary file.
        QTRY_COMPARE_WITH_TIMEOUT(program.openSockets(), idleSockets, 60000);
        QTRY_COMPARE(filesIn(receiving.path()), QStringList());
        QCOMPARE(program.filesHeldIn(receiving.path()), 0);
        QCOMPARE(filesIn(program.storeFolder()), QStringList());

        // Signed, a large upload is stored whole, and its temporary file is gone too.
        qputenv("ORVANE_IMAGE_HOST_BASE", program.base().toUtf8());
        ts::MediaHostFixture::useTenantAccount(CloudinaryAccount{ts::kMediaCloud, ts::kMediaKey, ts::kMediaSecret});
        QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char(i * 7 + i / 4096);
        large.replace(0, 3, "\xFF\xD8\xFF");
        const auto uploaded = ts::waitFor(
            CloudinaryService::uploadImageBytes(large, QStringLiteral("scan.jpg"), QStringLiteral("visit_items/p8")));
        QVERIFY(uploaded);
        QCOMPARE(ts::waitFor(services::RemoteImage::fetch(uploaded->secureUrl)).value_or(QByteArray()), large);
        QCOMPARE(filesIn(receiving.path()), QStringList());
        QTRY_COMPARE(program.filesHeldIn(receiving.path()), 0);
        QCOMPARE(filesIn(program.storeFolder()).size(), 1);
    }
};

ORVANE_TEST(MediaProgramTest)
#include "media_program_test.moc"
