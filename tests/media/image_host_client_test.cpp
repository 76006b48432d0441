/*
 * Tests the Cloudinary client and the remote image fetcher against servers on this computer. The
 * network tests build the host fixture before calling the client, then judge it by its result, by
 * the requests the host recorded and by the captured log. An empty request list is what shows that
 * a refusal happened before anything was sent. Expected signatures are computed separately here,
 * and the rules for names, folders and signatures are also checked directly without a network.
 */
#include "media_host_fixture.h"
#include "services/media/remote_image.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using services::CloudinaryAccount;
using services::CloudinaryService;
using services::CloudinaryUploadResult;
namespace ts = testing_support;

namespace {

QByteArray smallJpeg()
{
    return ts::smallTestJpeg();
}

// Noise in the red channel makes the PNG compress badly, so turning it into a JPEG saves space and
// compressedFileGoesUpAsJpeg sees the extension change.
QByteArray largePng()
{
    QImage image(600, 400, QImage::Format_RGB32);
    QRandomGenerator noise(5);
    // The remainder keeps x and y inside the 0 to 255 range of a colour channel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(noise.bounded(256)), x % 256, y % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The multipart field names in the order they were sent.
QStringList multipartNames(const QByteArray& body)
{
    QStringList names;
    qsizetype at = 0;
    while ((at = body.indexOf("form-data; name=\"", at)) >= 0) {
        // 17 is the length of the marker just found. Stepping over it puts at on the first letter
        // of the name and also keeps the loop from finding the same marker again.
        at += 17;
        names.append(QString::fromLatin1(body.mid(at, body.indexOf('"', at) - at)));
    }
    return names;
}

// The expected signature is worked out from readable text, independently of the client's own
// routine.
QString sha1Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

class ImageHostClientTest : public QObject {
    Q_OBJECT

private slots:
    // Each row lists names and values alternately, with the timestamp first on purpose, and then
    // the exact text that must be signed.
    void signatureRule_data()
    {
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QString>("signedText");
        QTest::newRow("folder before timestamp") << QStringList{"timestamp", "1700000000", "folder", "lab_results/p1"}
                                                 << "folder=lab_results/p1&timestamp=1700000000";
        // A parameter with an empty value is dropped entirely, not signed as "folder=".
        QTest::newRow("empty folder left out") << QStringList{"timestamp", "1700000000", "folder", ""}
                                               << "timestamp=1700000000";
        // Values are signed raw: the space and the ampersand are not percent-encoded.
        QTest::newRow("public id before timestamp") << QStringList{"timestamp", "5", "public_id", "old_records/p/x y&z"}
                                                    << "public_id=old_records/p/x y&z&timestamp=5";
    }
    void signatureRule()
    {
        QFETCH(QStringList, parameters);
        QFETCH(QString, signedText);
        QMap<QString, QString> map;
        // Takes the list in pairs; i + 1 < size keeps the last read in range. QMap orders by key,
        // so the order in the row is lost and "folder" comes before "timestamp".
        for (qsizetype i = 0; i + 1 < parameters.size(); i += 2)
            map.insert(parameters[i], parameters[i + 1]);
        // The secret follows the text directly, with no separator between them.
        QCOMPARE(CloudinaryService::_generateSignature(map, QStringLiteral("s3cret")), sha1Hex(signedText + "s3cret"));
        // The test host's signature function must give the same answer, or its acceptance of
        // uploads would prove little about the client.
        QCOMPARE(MediaApi::signatureFor(map, QStringLiteral("s3cret")), sha1Hex(signedText + "s3cret"));
    }

    // Takes one image through upload, download, deletion and a second deletion, and checks what
    // was sent on the way.
    void uploadStoresAndDestroyRemoves()
    {
        ts::MediaHostFixture host;
        const QByteArray jpeg = smallJpeg();
        ts::LogCapture log;
        const std::optional<CloudinaryUploadResult> uploaded
            = ts::waitFor(CloudinaryService::uploadImageBytes(jpeg, QStringLiteral("knee.jpg"), QStringLiteral("lab_results/p1")));
        QVERIFY(uploaded);
        QVERIFY(uploaded->publicId.startsWith(QStringLiteral("lab_results/p1/")));
        QVERIFY(uploaded->secureUrl.startsWith(host.server.url().toString(QUrl::StripTrailingSlash)));
        // The bytes come back identical, so uploadImageBytes sends them as given and does not
        // compress.
        QCOMPARE(host.fetch(uploaded->secureUrl).body, jpeg);

        const QByteArray sent = host.uploads().first().body;
        // Compares the complete list, so an extra, missing or reordered field fails. The signature
        // is among the fields; the secret used to make it must not appear anywhere in the body.
        QCOMPARE(multipartNames(sent), (QStringList{"api_key", "timestamp", "signature", "folder", "file"}));
        QVERIFY(sent.contains("filename=\"knee.jpg\""));
        QVERIFY(!sent.contains(ts::kMediaSecret.toUtf8()));

        QVERIFY(ts::waitFor(CloudinaryService::deleteImage(uploaded->publicId)));
        QCOMPARE(host.fetch(uploaded->secureUrl).status, 404);
        // The host no longer holds it: false, and nothing to log.
        QVERIFY(!ts::waitFor(CloudinaryService::deleteImage(uploaded->publicId)));
        QVERIFY(!host.destroys().last().body.contains(ts::kMediaSecret.toUtf8()));
        // Neither the successful calls nor deleting an image that is already gone may leave a
        // failure line from the client.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("Cloudinary")), qPrintable(line));
    }

    void wrongSecretIsRefusedAndNothingSecretIsLogged()
    {
        ts::MediaHostFixture host;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.page1.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(smallJpeg());
        file.close();
        // A distinctive value, so that a search of the log cannot match it by accident.
        const QString wrongSecret = QStringLiteral("not-the-secret-0099");
        ts::LogCapture log;
        // Cloud name and key are those of the host and only the secret differs, so the refusal
        // comes down to the signature.
        QVERIFY(!ts::waitFor(CloudinaryService::uploadImageFor(CloudinaryAccount{ts::kMediaCloud, ts::kMediaKey, wrongSecret},
                                                               path, QStringLiteral("old_records/p1"))));
        QVERIFY(log.contains(QStringLiteral("Cloudinary upload failed: ")));
        QVERIFY(!ts::waitFor(CloudinaryService::deleteImageFor(CloudinaryAccount{ts::kMediaCloud, ts::kMediaKey, wrongSecret},
                                                               QStringLiteral("old_records/p1/abc"))));
        QVERIFY(log.contains(QStringLiteral("Cloudinary delete failed: ")));
        // Besides the secret, the signed text must stay out of the log: that is what the searches
        // for "folder=" and "public_id=" look for.
        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains(wrongSecret) && !line.contains(QLatin1String("folder=old_records")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("public_id=old_records")), qPrintable(line));
        }
        // The refused upload was sent once and not repeated.
        QCOMPARE(host.uploads().size(), 1);
    }

    // An id is allowed when its first segment is one of the known folders and an image name
    // follows at least one more segment. Deeper paths are fine, as the drawing row shows, while
    // empty segments and ".." are refused. The lookalike row shows that the whole first segment
    // must match, not just its beginning.
    void onlyThisSystemsFoldersAreDestroyed_data()
    {
        QTest::addColumn<QString>("publicId");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("attachment") << "lab_results/p1/abc" << true;
        QTest::newRow("scan") << "old_records/p1/abc" << true;
        QTest::newRow("drawing") << "visit_items/p1/temp/abc" << true;
        QTest::newRow("other folder") << "marketing/banner" << false;
        QTest::newRow("folder alone") << "lab_results/p1" << false;
        QTest::newRow("climbing out") << "lab_results/../banner/x" << false;
        QTest::newRow("prefix lookalike") << "lab_results_old/p1/x" << false;
        QTest::newRow("empty segment") << "lab_results//x" << false;
    }
    void onlyThisSystemsFoldersAreDestroyed()
    {
        QFETCH(QString, publicId);
        QFETCH(bool, allowed);
        QCOMPARE(CloudinaryService::isDestroyAllowed(publicId), allowed);
        // For refused ids the client is called with a working host in place, so the empty list of
        // destroys shows that it stopped by itself.
        if (!allowed) {
            ts::MediaHostFixture host;
            QVERIFY(!ts::waitFor(CloudinaryService::deleteImage(publicId)));
            QVERIFY(host.destroys().isEmpty());
        }
    }

    // The first reply has a usable body but status 201, and the upload still counts as failed. The
    // second has status 200 but a number where the public id should be text, and is logged as a
    // service error instead.
    void onlyStatus200Counts()
    {
        ts::MediaHostFixture host;
        host.server.setResponse(QStringLiteral("/v1_1/%1/image/upload").arg(ts::kMediaCloud),
                                {201, {{"Content-Type", "application/json"}}, "{\"secure_url\":\"https://x/y.jpg\",\"public_id\":\"lab_results/p/y\"}"});
        ts::LogCapture log;
        QVERIFY(!ts::waitFor(CloudinaryService::uploadImageBytes(smallJpeg(), QStringLiteral("a.jpg"), QStringLiteral("lab_results/p"))));
        QVERIFY(log.contains(QStringLiteral("Cloudinary bytes upload failed: ")));
        host.server.setResponse(QStringLiteral("/v1_1/%1/image/upload").arg(ts::kMediaCloud),
                                {200, {{"Content-Type", "application/json"}}, "{\"secure_url\":\"https://x/y.jpg\",\"public_id\":7}"});
        QVERIFY(!ts::waitFor(CloudinaryService::uploadImageBytes(smallJpeg(), QStringLiteral("a.jpg"), QStringLiteral("lab_results/p"))));
        QVERIFY(log.contains(QStringLiteral("Cloudinary service error: ")));
    }

    void hostOnlyOverHttpsOrThisComputer()
    {
        ts::MediaHostFixture host;
        // Set after the fixture is built, so the client sees this address when it is called. Plain
        // http is accepted for this computer in the other tests, but not for another host.
        qputenv("ORVANE_IMAGE_HOST_BASE", "http://images.example");
        ts::LogCapture log;
        QVERIFY(!ts::waitFor(CloudinaryService::uploadImageBytes(smallJpeg(), QStringLiteral("a.jpg"), QStringLiteral("lab_results/p"))));
        QVERIFY(!ts::waitFor(CloudinaryService::deleteImage(QStringLiteral("lab_results/p/a"))));
        QVERIFY(log.contains(QStringLiteral("Cloudinary service error: ")));
        QVERIFY(log.contains(QStringLiteral("Cloudinary delete error: ")));
        // Neither call fell back to the local host.
        QVERIFY(host.server.requests().isEmpty());
    }

    // The folder is removed first and the rest is cut at its first dot, so "page.1.jpg" gives
    // "page". Backslashes count as separators on every system, and a name with nothing before the
    // dot takes the fallback passed by the caller.
    void fileUploadsUnderItsBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("baseName");
        QTest::newRow("windows folder") << "C:\\photos\\page.1.jpg" << "page";
        QTest::newRow("two dots") << "/scans/scan.page1.jpg" << "scan";
        QTest::newRow("nothing before the dot") << "/scans/.jpg" << "upload";
    }
    void fileUploadsUnderItsBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, baseName);
        QCOMPARE(CloudinaryService::baseNameOf(path, QStringLiteral("upload")), baseName);
    }

    // uploadImage compresses the file before sending it, unlike uploadImageBytes. The name sent is
    // the part before the first dot plus the new extension, so "page.1.png" becomes "page.jpg".
    void compressedFileGoesUpAsJpeg()
    {
        ts::MediaHostFixture host;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.1.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(largePng());
        file.close();
        const auto uploaded = ts::waitFor(CloudinaryService::uploadImage(path, QStringLiteral("old_records/p2")));
        QVERIFY(uploaded);
        QVERIFY(uploaded->secureUrl.endsWith(QLatin1String(".jpg")));
        QVERIFY(host.uploads().first().body.contains("filename=\"page.jpg\""));
    }

    void remoteImagesOnlyOverSafeAddressesAndCapped()
    {
        ts::LoopbackServer server;
        // The body is 2000 bytes, which lies below the default limit and above the 1000 passed in
        // the second fetch.
        server.setResponse(QStringLiteral("/a.jpg"), {200, {{"Content-Type", "image/jpeg"}}, QByteArray(2000, 'x')});
        QCOMPARE(ts::waitFor(services::RemoteImage::fetch(server.url(QStringLiteral("/a.jpg")).toString())).value_or(QByteArray()).size(), 2000);
        // Too large an image gives no result at all, not the first 1000 bytes.
        QVERIFY(!ts::waitFor(services::RemoteImage::fetch(server.url(QStringLiteral("/a.jpg")).toString(), std::chrono::seconds(5), 1000)));
        // One address for each kind of refusal: a local file, another scheme even on this
        // computer, plain http to another host, and inline data.
        for (const char* refused : {"file:///etc/passwd", "ftp://127.0.0.1/a.jpg", "http://images.example/a.jpg", "data:image/png;base64,AAAA"})
            QVERIFY(!ts::waitFor(services::RemoteImage::fetch(QString::fromLatin1(refused))));
        // Just the two fetches of the picture arrived. The one over the limit counts as well,
        // since its size matters only once the server has been asked.
        QCOMPARE(server.requests().size(), 2);
    }
};

ORVANE_TEST(ImageHostClientTest)
#include "image_host_client_test.moc"
