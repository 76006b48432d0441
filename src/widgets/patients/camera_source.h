#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QCamera;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QVideoSink;
class QWidget;

namespace widgets {

// A camera failure with the platform's code; "CameraAccessDenied" when the system refuses the application
// the camera.
class CameraError : public std::runtime_error {
public:
    CameraError(const QString& code, const QString& message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), m_code(code)
    {
    }
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// The cameras of the computer as the capture dialog uses them. Tests give their own.
class CameraSource {
public:
    virtual ~CameraSource();
    // The names of the cameras; throws when they cannot be listed.
    virtual QCoro::Task<QStringList> listCameras() = 0;
    // Opens a camera (high resolution, no sound) and waits until it is ready; throws (CameraError for the
    // platform's refusals) when it cannot.
    virtual QCoro::Task<void> openCamera(int index) = 0;
    // The live picture of the open camera, made for the dialog to place; nullptr when none is open.
    virtual QWidget* preview(QWidget* parent) = 0;
    // Takes one picture into a file and answers the file's bytes; throws on failure.
    virtual QCoro::Task<QByteArray> capture() = 0;
    // Closes the open camera, if any.
    virtual void closeCamera() = 0;
    virtual bool isOpen() const = 0;
};

// The computer's cameras through Qt Multimedia.
class SystemCameraSource : public CameraSource {
public:
    SystemCameraSource();
    ~SystemCameraSource() override;

    QCoro::Task<QStringList> listCameras() override;
    QCoro::Task<void> openCamera(int index) override;
    QWidget* preview(QWidget* parent) override;
    QCoro::Task<QByteArray> capture() override;
    void closeCamera() override;
    bool isOpen() const override;

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    std::unique_ptr<QVideoSink> m_sink;
};

// Hands the first of several signals on as one: the wait of a camera step for "ready" or "failed".
class CameraStepRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void finished(const QString& error, const QString& code);
};

using CameraSourceFactory = std::function<std::unique_ptr<CameraSource>()>;

} // namespace widgets
