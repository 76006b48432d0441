/*
 * Builds pictures in memory, sends them through the compression service and examines the bytes,
 * name and input size that come back. The extension of the returned name shows the path taken: jpg
 * for a re-encoded clinical picture, png for a doctor's note and also for input handed back
 * unchanged. Results are decoded without applying orientation metadata, so size and colour checks
 * see the pixels as stored.
 */
#include "services/media/image_compression_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using services::CompressedImage;
using services::ImageCompressionService;
using services::ImageKind;
namespace ts = testing_support;

namespace {

// A photo-like picture: colour bands under noise, so that PNG stays large and JPEG shrinks it.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, which keeps the size comparisons
    // repeatable.
    QRandomGenerator noise(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // n runs from 0 to 39, so the strong channel stays between 200 and 213 and the others
            // below 40. The red left half and the blue right half remain easy to tell apart after
            // JPEG loss.
            const int n = int(noise.bounded(40));
            line[x] = x < width / 2 ? qRgb(200 + n / 3, n, n) : qRgb(n, n, 200 + n / 3);
        }
    }
    return image;
}

// A quality of -1 leaves the choice to the image writer. For JPEG the transformation is recorded
// as metadata and the pixels stay as they are, like a photo from a camera held sideways.
QByteArray encoded(const QImage& image, const char* format, int quality = -1,
                   QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

QImage decodedAsStored(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader plain(&buffer);
    plain.setAutoTransform(false); // what an image view without orientation support shows
    return plain.read();
}

// The base name is the same in every test, so differences in the returned name come from the
// service.
CompressedImage compress(const QByteArray& bytes, ImageKind kind = ImageKind::clinical)
{
    return ts::waitFor(ImageCompressionService::compress(bytes, QStringLiteral("scan"), kind));
}

} // namespace

class ImageCompressionTest : public QObject {
    Q_OBJECT

private slots:
    // Input that cannot be decoded is no error: the same bytes come back with their size, and the
    // name gets the png extension whatever they contain.
    void emptyAndUnreadableInputComeBackUnchanged()
    {
        const CompressedImage empty = compress(QByteArray());
        QVERIFY(empty.bytes.isEmpty());
        QCOMPARE(empty.fileName, QStringLiteral("scan.png"));
        QCOMPARE(empty.inputSize, 0);

        const QByteArray text("not an image at all, only words");
        const CompressedImage unchanged = compress(text);
        QCOMPARE(unchanged.bytes, text);
        QCOMPARE(unchanged.fileName, QStringLiteral("scan.png"));
        QCOMPARE(unchanged.inputSize, text.size());
    }

    // The cap is 2000 for clinical pictures and 1280 for notes, and the other side follows in
    // proportion. For 2001 by 1000 the height is 1000 * 2000 / 2001 = 999.5, rounded to 1000; for
    // 1000 by 3000 the width is 666.7, rounded to 667. The kind travels as an int and is cast back
    // in the test.
    void longestSideIsCapped_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("exactly the cap") << QSize(2000, 1000) << int(ImageKind::clinical) << QSize(2000, 1000) << "scan.jpg";
        QTest::newRow("one over, height rounded") << QSize(2001, 1000) << int(ImageKind::clinical) << QSize(2000, 1000) << "scan.jpg";
        QTest::newRow("portrait") << QSize(1000, 3000) << int(ImageKind::clinical) << QSize(667, 2000) << "scan.jpg";
        QTest::newRow("note") << QSize(2560, 1000) << int(ImageKind::doctorNote) << QSize(1280, 500) << "scan.png";
    }
    void longestSideIsCapped()
    {
        QFETCH(QSize, input);
        QFETCH(int, kind);
        QFETCH(QSize, output);
        QFETCH(QString, fileName);
        const QByteArray png = encoded(photoLike(input.width(), input.height()), "png");
        ts::LogCapture log;
        const CompressedImage result = compress(png, ImageKind(kind));
        QCOMPARE(result.fileName, fileName);
        QCOMPARE(result.inputSize, png.size());
        QVERIFY(result.bytes.size() < png.size());
        const QImage out = decodedAsStored(result.bytes);
        QCOMPARE(out.size(), output);
        // A note comes back as pure black and white, one bit per pixel.
        if (ImageKind(kind) == ImageKind::doctorNote)
            QCOMPARE(out.depth(), 1);
        const QString profile = ImageKind(kind) == ImageKind::clinical ? QStringLiteral("clinical") : QStringLiteral("doctorNote");
        // The text ends at the bracket, so whatever the service logs after the two sizes is left
        // open.
        QVERIFY(log.contains(QStringLiteral("[image] %1: %2 -> %3 bytes (").arg(profile).arg(png.size()).arg(result.bytes.size())));
    }

    void photosAreTurnedUprightScaledOrNot_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("upright");
        // Well below the cap, so no scaling is needed and the turn must happen all the same.
        QTest::newRow("small") << QSize(300, 100) << QSize(100, 300);
        // Turned upright this is 1000 by 3000, which the cap then reduces to 667 by 2000.
        QTest::newRow("scaled") << QSize(3000, 1000) << QSize(667, 2000);
    }
    void photosAreTurnedUprightScaledOrNot()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, upright);
        // Stored on its side, red at the left: the camera's metadata says "turn a quarter clockwise".
        const QByteArray jpeg = encoded(photoLike(stored.width(), stored.height()), "jpeg", 100,
                                        QImageIOHandler::TransformationRotate90);
        const CompressedImage result = compress(jpeg);
        QCOMPARE(result.fileName, QStringLiteral("scan.jpg"));
        const QImage out = decodedAsStored(result.bytes);
        QCOMPARE(out.size(), upright);
        // Sampled five rows in from the edge at mid-width. As the decoder ignores orientation
        // metadata, red here means that the pixels themselves were turned.
        QVERIFY(qRed(out.pixel(out.width() / 2, 5)) > 150); // the left side is now the top
        QVERIFY(qBlue(out.pixel(out.width() / 2, out.height() - 5)) > 150);
    }

    void alreadySmallJpegIsSentAsItIs()
    {
        // Quality 5 makes the file so small that the service returns the original bytes, with the
        // same png name as other unchanged input.
        const QByteArray tiny = encoded(photoLike(200, 150), "jpeg", 5);
        const CompressedImage result = compress(tiny);
        QCOMPARE(result.bytes, tiny);
        QCOMPARE(result.fileName, QStringLiteral("scan.png"));
    }

    // Fixes both limits of the ink rule from either side: opaque grey 128 is ink and 200 is paper,
    // while black with alpha 127 is paper despite its colour.
    void inkThresholds()
    {
        QImage image(4, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(10, 10, 10, 0)); // transparent dark: paper
        image.setPixel(1, 0, qRgba(128, 128, 128, 255)); // mid grey: ink
        image.setPixel(2, 0, qRgba(200, 200, 200, 255)); // light grey: paper
        image.setPixel(3, 0, qRgba(0, 0, 0, 127)); // barely visible: paper
        const QImage ink = ImageCompressionService::_toInk(image);
        QCOMPARE(ink.format(), QImage::Format_Mono);
        QCOMPARE(ink.size(), image.size());
        // pixel() resolves the colour table, so the comparison holds whichever bit value the mono
        // image uses for black.
        const QList<QRgb> expected{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255)};
        for (int x = 0; x < 4; ++x)
            QCOMPARE(ink.pixel(x, 0), expected[x]);
    }
};

ORVANE_TEST(ImageCompressionTest)
#include "image_compression_test.moc"
