/*
 * Lists the computer's cameras, opens one, shows its live frames in a label and answers a JPEG
 * picture as bytes, through Qt Multimedia. openCamera builds the session, camera, image capture
 * and video sink together; preview draws from the sink and capture from the image capture, so both
 * need openCamera first. Starting and capturing answer by signals, which a local CameraStepRelay
 * joins into one awaited signal with a 15-second limit, where an empty error text means success.
 * closeCamera drops the four objects together, before each opening and on destruction.
 */
#include "widgets/patients/camera_source.h"

#include "services/local_owner.h"

#include <QCamera>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageCapture>
#include <QPixmap>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace widgets {

CameraSource::~CameraSource() = default;

SystemCameraSource::SystemCameraSource() = default;

SystemCameraSource::~SystemCameraSource()
{
    closeCamera();
}

QCoro::Task<QStringList> SystemCameraSource::listCameras()
{
    // A name's position in this list is the index openCamera takes, as both read
    // QMediaDevices::videoInputs() in its own order.
    QStringList names;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        names.append(device.description());
    co_return names;
}

namespace camera_detail {

// Qt 6.4 has no code of its own for a refused camera; the platform's message says it.
QString codeFor(const QString& message)
{
    // Lower case first, so "Access Denied" and "access denied" both give CameraAccessDenied. An
    // empty or unmatched text ends as CameraError.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("denied")) || lower.contains(QLatin1String("permission"))
        || lower.contains(QLatin1String("not permitted")))
        return QStringLiteral("CameraAccessDenied");
    return QStringLiteral("CameraError");
}

} // namespace camera_detail

QCoro::Task<void> SystemCameraSource::openCamera(int index)
{
    // The earlier camera is let go before the index is checked, so a wrong index also leaves
    // nothing open.
    closeCamera();
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (index < 0 || index >= devices.size())
        throw CameraError(QStringLiteral("CameraError"), QStringLiteral("no camera at %1").arg(index));
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(devices.at(index));
    m_capture = std::make_unique<QImageCapture>();
    m_capture->setQuality(QImageCapture::HighQuality);
    m_capture->setFileFormat(QImageCapture::JPEG);
    m_sink = std::make_unique<QVideoSink>();
    m_session->setCamera(m_camera.get());
    m_session->setImageCapture(m_capture.get());
    m_session->setVideoSink(m_sink.get());
    // The relay lives in the coroutine's frame. As the context of both connections it ends them
    // when this step returns or throws.
    CameraStepRelay relay;
    QObject::connect(m_camera.get(), &QCamera::activeChanged, &relay, [&relay](bool active) {
        // Going inactive does not mean ready, so only true ends the wait.
        if (active)
            emit relay.finished(QString(), QString());
    });
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, &relay,
                     [&relay](QCamera::Error, const QString& message) {
                         emit relay.finished(message.isEmpty() ? QStringLiteral("camera error") : message,
                                             camera_detail::codeFor(message));
                     });
    m_camera->start();
    // A camera that became active inside start() has already sent its signal; a wait begun now
    // would miss it and run to the limit.
    if (m_camera->isActive())
        co_return;
    const auto result = co_await qCoro(&relay, &CameraStepRelay::finished, std::chrono::seconds(15));
    // No value means that 15 seconds passed without either signal.
    if (!result)
        throw CameraError(QStringLiteral("CameraError"), QStringLiteral("the camera did not start"));
    const auto& [error, code] = *result;
    if (!error.isEmpty())
        throw CameraError(code, error);
}

QWidget* SystemCameraSource::preview(QWidget* parent)
{
    if (!m_sink)
        return nullptr;
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(160, 120);
    QPointer<QLabel> guard(label);
    // The label is the connection's context, so deleting it stops the frames; closing the camera
    // destroys the sink and stops them as well.
    QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, label, [guard](const QVideoFrame& frame) {
        if (!guard)
            return;
        const QImage image = frame.toImage();
        // A 1280x720 frame in a 160x120 label is drawn as 160x90, its proportions kept.
        if (!image.isNull())
            guard->setPixmap(QPixmap::fromImage(image).scaled(guard->size(), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation));
    });
    return label;
}

QCoro::Task<QByteArray> SystemCameraSource::capture()
{
    if (!m_capture || !m_camera || !m_camera->isActive())
        throw CameraError(QStringLiteral("CameraError"), QStringLiteral("no camera open"));
    // A photo of a patient waits only in the signed-in person's own folder until it is read back.
    const QString path = QDir(services::ownTemporaryFolder())
                             .filePath(QStringLiteral("camera_") + QString::number(QDateTime::currentMSecsSinceEpoch())
                                 + QStringLiteral(".jpg"));
    CameraStepRelay relay;
    QObject::connect(m_capture.get(), &QImageCapture::imageSaved, &relay,
                     [&relay](int, const QString&) { emit relay.finished(QString(), QString()); });
    QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, &relay,
                     [&relay](int, QImageCapture::Error, const QString& message) {
                         // An empty platform message is replaced, since an empty error on the
                         // relay would read as success.
                         emit relay.finished(message.isEmpty() ? QStringLiteral("capture error") : message,
                                             QStringLiteral("CaptureError"));
                     });
    m_capture->captureToFile(path);
    const auto result = co_await qCoro(&relay, &CameraStepRelay::finished, std::chrono::seconds(15));
    if (!result)
        throw CameraError(QStringLiteral("CaptureError"), QStringLiteral("no picture came"));
    if (!std::get<0>(*result).isEmpty())
        throw CameraError(std::get<1>(*result), std::get<0>(*result));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CameraError(QStringLiteral("CaptureError"), file.errorString());
    const QByteArray bytes = file.readAll();
    // Closed before the removal, as Windows refuses to delete a file that is still open.
    file.close();
    QFile::remove(path);
    co_return bytes;
}

void SystemCameraSource::closeCamera()
{
    if (m_camera)
        m_camera->stop();
    // The session only points at the other three, so it goes first, while they still exist.
    m_session.reset();
    m_capture.reset();
    m_sink.reset();
    m_camera.reset();
}

bool SystemCameraSource::isOpen() const
{
    return m_camera && m_camera->isActive();
}

} // namespace widgets
