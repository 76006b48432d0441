#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QImage;

namespace services {

// The compression profile of an image before it goes to the image host.
enum class ImageKind {
    clinical, // photos and scans: longest side at most 2000 px, JPEG quality 82
    doctorNote, // handwriting and drawings: longest side at most 1280 px, one-bit black-and-white PNG
};

struct CompressedImage {
    QByteArray bytes;
    QString fileName; // the base name + ".jpg" or ".png"
    qint64 inputSize = 0;
};

struct CompressRequest {
    QByteArray input;
    ImageKind kind = ImageKind::clinical;
    QString baseName;
};

// Shrinks every image before upload. The work runs in a background worker, one per call; whatever happens
// the caller gets bytes it can upload (at worst the input, named ".png"). Images are always turned upright
// by their orientation metadata first, so a portrait photo never arrives on its side.
class ImageCompressionService {
public:
    static constexpr int clinicalMaxSide = 2000;
    static constexpr int doctorNoteMaxSide = 1280;
    static constexpr int clinicalJpegQuality = 82;

    static QCoro::Task<CompressedImage> compress(QByteArray input, QString baseName, ImageKind kind);

    // The worker's whole job, on whatever thread runs it. Throws only on an encoder failure.
    static CompressedImage _compressSync(const CompressRequest& request);
    // Paper (1, white) where alpha is below 128 or luminance 200 or more; ink (0, black) elsewhere.
    static QImage _toInk(const QImage& image);

    static QString kindName(ImageKind kind);
};

} // namespace services
