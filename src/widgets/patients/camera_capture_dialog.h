#pragma once

#include "widgets/patients/camera_source.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ProgressRing;

// Takes one picture with a camera of the computer: a live preview, switching between cameras, and plain
// words when there is no camera, when the system refuses it or when a picture fails. Only the close button
// or a taken picture closes it; either way the camera is closed.
class CameraCaptureDialog : public QDialog {
    Q_OBJECT
public:
    CameraCaptureDialog(const l10n::AppStrings& strings, std::unique_ptr<CameraSource> source,
                        QWidget* parent = nullptr);
    ~CameraCaptureDialog() override;

    // Shows the dialog and answers the picture's bytes, or none when it was closed without one.
    static std::optional<QByteArray> open(QWidget* parent, const l10n::AppStrings& strings);
    // Where open() takes its cameras from (tests give a fake); empty restores the system's.
    static void setSourceFactory(CameraSourceFactory factory);

    std::optional<QByteArray> picture() const { return m_picture; }
    QStringList cameras() const { return m_cameras; }
    int cameraIndex() const { return m_index; }
    bool isStarting() const { return m_starting; }
    bool isCapturing() const { return m_capturing; }
    QString errorText() const { return m_error; }
    QToolButton* switchButton() const { return m_switch; }
    QPushButton* captureButton() const { return m_captureButton; }
    QToolButton* closeButton() const { return m_close; }

    QCoro::Task<void> switchCamera();
    QCoro::Task<void> capture();

protected:
    void done(int result) override;

private:
    QCoro::Task<void> start();
    QCoro::Task<void> use(int index);
    void refresh();

    const l10n::AppStrings& m_strings;
    std::unique_ptr<CameraSource> m_source;
    QStringList m_cameras;
    int m_index = 0;
    bool m_open = false; // a camera is open and ready
    QString m_error;
    bool m_starting = true;
    bool m_capturing = false;
    bool m_closed = false;
    std::optional<QByteArray> m_picture;

    QToolButton* m_switch;
    QToolButton* m_close;
    QStackedLayout* m_box;
    QWidget* m_errorView;
    QLabel* m_errorLabel;
    QWidget* m_waitView;
    QWidget* m_previewHost;
    QPointer<QWidget> m_preview;
    QPushButton* m_captureButton;
    ProgressRing* m_captureRing;
};

} // namespace widgets
