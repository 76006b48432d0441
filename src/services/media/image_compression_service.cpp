/*
 * Turns image bytes into a smaller upload, by shrinking and re-encoding them on a worker thread.
 * The awaited call copies the request to the worker, which decodes, limits the longest side,
 * encodes by kind and keeps the result only if it is smaller than the input. Failures come back as
 * data rather than exceptions, and the input is then used unchanged.
 */
#include "services/media/image_compression_service.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace services {

namespace {

// Carries either an image or the reason there is none, so the worker's error text reaches the
// waiting coroutine without an exception crossing threads.
struct CompressionOutcome {
    std::optional<CompressedImage> image;
    QString error;
};

// The bytes aren't converted, only named ".png", whatever their format. inputSize equals their own
// size, so the debug line shows 100%.
CompressedImage unchangedImage(const QByteArray& input, const QString& baseName)
{
    return CompressedImage{input, baseName + QStringLiteral(".png"), input.size()};
}

QByteArray encodeImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer's default in place; the PNG path passes -1.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error(QStringLiteral("could not encode %1: %2")
                                     .arg(QString::fromLatin1(format), writer.errorString())
                                     .toStdString());
    return bytes;
}

// The size with its longest side at limit and the same proportions (never below one pixel).
QSize scaledToLongestSide(const QSize& size, int limit)
{
    QSize target;
    // With limit 2000, 4000 x 3000 becomes 2000 x 1500. Working in double avoids integer overflow
    // and early truncation.
    if (size.width() >= size.height())
        target = QSize(limit, int(std::lround(double(size.height()) * limit / size.width())));
    else
        target = QSize(int(std::lround(double(size.width()) * limit / size.height())), limit);
    // A strip of 10000 x 2 would round to a height of 0 (2 * 2000 / 10000 = 0.4), and an image
    // with no height can't be encoded.
    return target.expandedTo(QSize(1, 1));
}

} // namespace

QString ImageCompressionService::kindName(ImageKind kind)
{
    return kind == ImageKind::doctorNote ? QStringLiteral("doctorNote") : QStringLiteral("clinical");
}

QImage ImageCompressionService::_toInk(const QImage& image)
{
    // A known 32-bit layout lets the loop read pixels as QRgb, with colour values not
    // premultiplied by alpha.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage ink(source.size(), QImage::Format_Mono);
    ink.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = ink.scanLine(y);
        // Starts the row as all ink and clears its padding, since a new QImage has uninitialised
        // pixels; the loop then only sets paper bits.
        std::fill(out, out + ink.bytesPerLine(), uchar(0));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = in[x];
            const double luminance = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            // Alpha has to count on its own: a fully transparent pixel often holds black, which
            // would otherwise become ink. Yellow (255, 255, 0) has luminance 226 and becomes
            // paper, pure red has 76 and becomes ink. Pixel x = 10 is bit 0x20 of byte 1.
            if (qAlpha(pixel) < 128 || luminance >= 200)
                out[x >> 3] |= uchar(0x80 >> (x & 7)); // Format_Mono: the first pixel is the high bit
        }
    }
    return ink;
}

CompressedImage ImageCompressionService::_compressSync(const CompressRequest& request)
{
    QBuffer device;
    device.setData(request.input);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setAutoTransform(true); // upright by the orientation metadata, scaled or not
    reader.setDecideFormatFromContent(true);

    const int limit = request.kind == ImageKind::doctorNote ? doctorNoteMaxSide : clinicalMaxSide;
    // Scaled while decoding where the format can (JPEG decodes straight at a half or a quarter), which is
    // most of the time a large photo takes. The stored size is the one before the orientation turns it;
    // the longest side, which the limit applies to, is the same either way.
    const QSize stored = reader.size();
    // Must be set before read(). A format that can't tell its size beforehand gives an invalid one
    // and is scaled after decoding instead.
    if (stored.isValid() && qMax(stored.width(), stored.height()) > limit)
        reader.setScaledSize(scaledToLongestSide(stored, limit));
    QImage image = reader.read();
    if (image.isNull())
        return unchangedImage(request.input, request.baseName);

    // Catches images whose size wasn't known before decoding. The target already has the right
    // proportions, so the aspect ratio needn't be worked out again.
    if (qMax(image.width(), image.height()) > limit)
        image = image.scaled(scaledToLongestSide(image.size(), limit), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray encoded;
    QString fileName;
    if (request.kind == ImageKind::doctorNote) {
        encoded = encodeImage(_toInk(image), "png", -1);
        fileName = request.baseName + QStringLiteral(".png");
    } else {
        // JPEG has no transparency, so the alpha channel is dropped before encoding.
        if (image.hasAlphaChannel())
            image = image.convertToFormat(QImage::Format_RGB32);
        encoded = encodeImage(image, "jpeg", clinicalJpegQuality);
        fileName = request.baseName + QStringLiteral(".jpg");
    }
    // Strictly smaller: a result of equal size is discarded in favour of the input.
    if (encoded.size() < request.input.size())
        return CompressedImage{encoded, fileName, request.input.size()};
    return unchangedImage(request.input, request.baseName);
}

QCoro::Task<CompressedImage> ImageCompressionService::compress(QByteArray input, QString baseName, ImageKind kind)
{
    // Nothing to decode, so no worker is started.
    if (input.isEmpty())
        co_return CompressedImage{input, baseName + QStringLiteral(".png"), 0};

    CompressionOutcome outcome;
    try {
        const CompressRequest request{input, kind, baseName};
        // The worker gets its own copy of the request and sends back a copy of the result.
        QFuture<CompressionOutcome> work = QtConcurrent::run([request]() {
            CompressionOutcome result;
            try {
                result.image = _compressSync(request);
            } catch (const std::exception& error) {
                result.error = QString::fromUtf8(error.what());
            } catch (...) {
                result.error = QStringLiteral("unknown failure");
            }
            return result;
        });
        // Suspends this coroutine without blocking its thread. The outer catch covers a failure to
        // start or await the work.
        outcome = co_await work;
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    if (!outcome.image) {
        qDebug().noquote() << "[image] compression failed, uploading original: " + outcome.error;
        co_return unchangedImage(input, baseName);
    }
    const CompressedImage& result = *outcome.image;
    // An input of 4,000,000 bytes shrunk to 1,000,000 logs as 25%.
    const qint64 percent = result.inputSize == 0 ? 100 : qRound64(100.0 * double(result.bytes.size()) / double(result.inputSize));
    qDebug().noquote() << QStringLiteral("[image] %1: %2 -> %3 bytes (%4%)")
                              .arg(kindName(kind))
                              .arg(result.inputSize)
                              .arg(result.bytes.size())
                              .arg(percent);
    co_return result;
}

} // namespace services
