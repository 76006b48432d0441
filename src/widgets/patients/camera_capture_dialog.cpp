/*
 * Runs a modal dialog around one CameraSource and gives back the bytes of one picture. The
 * constructor builds the widgets and calls start(), which lists the cameras and hands the first to
 * use(); switchCamera() goes through use() as well, and capture() stores the picture and accepts.
 * These coroutines change the flags m_starting, m_open and m_capturing and the text m_error, and
 * refresh() sets the widgets from them. Since the dialog can close or be destroyed during a wait,
 * they test a QPointer and m_closed before going on.
 */
#include "widgets/patients/camera_capture_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace camera_dialog_detail {

// Held inside a function so that it exists from the first call on; it starts empty, which open()
// takes as the system camera.
CameraSourceFactory& sourceFactory()
{
    static CameraSourceFactory factory;
    return factory;
}

} // namespace camera_dialog_detail

void CameraCaptureDialog::setSourceFactory(CameraSourceFactory factory)
{
    camera_dialog_detail::sourceFactory() = std::move(factory);
}

std::optional<QByteArray> CameraCaptureDialog::open(QWidget* parent, const l10n::AppStrings& strings)
{
    const CameraSourceFactory& factory = camera_dialog_detail::sourceFactory();
    std::unique_ptr<CameraSource> source = factory ? factory() : std::make_unique<SystemCameraSource>();
    // The picture is read after the dialog closed and before it is deleted. It is set by capture()
    // alone, so the close button leaves it empty and no dialog result has to be checked.
    return execOwnedDialog(new CameraCaptureDialog(strings, std::move(source), parent),
        [](CameraCaptureDialog* d) { return d->picture(); });
}

CameraCaptureDialog::CameraCaptureDialog(const l10n::AppStrings& s, std::unique_ptr<CameraSource> source,
                                         QWidget* parent)
    : QDialog(parent), m_strings(s), m_source(std::move(source))
{
    setObjectName(QStringLiteral("cameraCaptureDialog"));
    setWindowTitle(s.takePicture());
    setLayoutDirection(s.direction());
    setMaximumSize(720, 640);
    resize(720, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 16);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 0);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("photo_camera"), AppColors::primary, 22).pixmap(22, 22));
    header->addWidget(icon);
    auto* title = new QLabel(s.takePicture(), this);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    header->addWidget(title, 1);
    m_switch = new QToolButton(this);
    m_switch->setObjectName(QStringLiteral("cameraSwitch"));
    m_switch->setIcon(IconProvider::icon(QStringLiteral("cameraswitch"), AppColors::onSurface, 22));
    m_switch->setToolTip(s.switchCamera());
    m_switch->setAutoRaise(true);
    connect(m_switch, &QToolButton::clicked, this, [this] { switchCamera(); });
    header->addWidget(m_switch);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("cameraClose"));
    m_close->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 22));
    m_close->setToolTip(s.cancel());
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    column->addLayout(header);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("cameraPreviewBox"));
    frame->setStyleSheet(QStringLiteral("QFrame#cameraPreviewBox { background: black; border-radius: 6px; }"
                                        "QLabel { color: white; }"));
    m_box = new QStackedLayout(frame);
    m_errorView = new QWidget(frame);
    auto* errorColumn = new QVBoxLayout(m_errorView);
    errorColumn->addStretch(1);
    auto* noCamera = new QLabel(m_errorView);
    noCamera->setPixmap(IconProvider::icon(QStringLiteral("no_photography"), Qt::white, 40).pixmap(40, 40));
    errorColumn->addWidget(noCamera, 0, Qt::AlignCenter);
    m_errorLabel = new QLabel(m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("cameraError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(m_errorLabel);
    errorColumn->addStretch(1);
    m_waitView = new QWidget(frame);
    auto* waitGrid = new QGridLayout(m_waitView);
    auto* ring = new ProgressRing(m_waitView, 28);
    ring->setColor(Qt::white);
    waitGrid->addWidget(ring, 0, 0, Qt::AlignCenter);
    // Its layout stays empty until use() adds the open camera's preview.
    m_previewHost = new QWidget(frame);
    new QVBoxLayout(m_previewHost);
    m_box->addWidget(m_errorView);
    m_box->addWidget(m_waitView);
    m_box->addWidget(m_previewHost);
    auto* frameRow = new QHBoxLayout;
    frameRow->setContentsMargins(16, 8, 16, 8);
    frameRow->addWidget(frame);
    column->addLayout(frameRow, 1);

    auto* footer = new QHBoxLayout;
    m_captureButton = new QPushButton(s.capture(), this);
    m_captureButton->setObjectName(QStringLiteral("cameraCapture"));
    m_captureButton->setIcon(IconProvider::icon(QStringLiteral("photo_camera"), AppColors::onPrimary, 18));
    m_captureButton->setMinimumSize(160, 42);
    connect(m_captureButton, &QPushButton::clicked, this, [this] { capture(); });
    m_captureRing = new ProgressRing(this, 20);
    footer->addStretch(1);
    footer->addWidget(m_captureButton);
    footer->addWidget(m_captureRing);
    footer->addStretch(1);
    column->addLayout(footer);
    // start() runs at once up to its first wait and may call refresh() itself, so both come after
    // all widgets exist.
    refresh();
    start();
}

// Covers a dialog destroyed without done(), as when its parent goes. After done() it closes the
// camera a second time, so closeCamera() has to bear repeated calls.
CameraCaptureDialog::~CameraCaptureDialog()
{
    m_closed = true;
    if (m_source)
        m_source->closeCamera();
}

// accept() and reject() both pass through here. m_closed is set first, so a coroutine that resumes
// from then on leaves the dialog alone.
void CameraCaptureDialog::done(int result)
{
    // Whatever closes the dialog closes the camera.
    m_closed = true;
    if (m_source)
        m_source->closeCamera();
    m_open = false;
    QDialog::done(result);
}

void CameraCaptureDialog::refresh()
{
    m_switch->setVisible(m_cameras.size() > 1);
    m_switch->setEnabled(!m_starting && !m_capturing);
    // An error wins over waiting, and waiting over the preview. After a failed picture m_open is
    // still true, so the error page shows while the capture button stays enabled for another try.
    if (!m_error.isEmpty()) {
        m_errorLabel->setText(m_error);
        m_box->setCurrentWidget(m_errorView);
    } else if (m_starting || !m_open) {
        m_box->setCurrentWidget(m_waitView);
    } else {
        m_box->setCurrentWidget(m_previewHost);
    }
    m_captureButton->setVisible(!m_capturing);
    m_captureRing->setVisible(m_capturing);
    m_captureButton->setEnabled(m_open && !m_capturing);
}

QCoro::Task<void> CameraCaptureDialog::start()
{
    QPointer<CameraCaptureDialog> self(this);
    QStringList cameras;
    try {
        // m_starting is true from the beginning, so the waiting page shows during this. A failure
        // here and an empty list get different texts, and both end with no camera open.
        cameras = co_await m_source->listCameras();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[camera] could not start: ") + QString::fromUtf8(error.what());
        if (self && !self->m_closed) {
            self->m_error = self->m_strings.cameraNotAvailable();
            self->m_starting = false;
            self->refresh();
        }
        co_return;
    }
    if (!self || self->m_closed)
        co_return;
    if (cameras.isEmpty()) {
        self->m_error = self->m_strings.cameraNotFound();
        self->m_starting = false;
        self->refresh();
        co_return;
    }
    self->m_cameras = cameras;
    co_await self->use(0);
}

QCoro::Task<void> CameraCaptureDialog::use(int index)
{
    QPointer<CameraCaptureDialog> self(this);
    m_starting = true;
    m_error.clear();
    m_open = false;
    if (m_preview)
        m_preview->deleteLater();
    // The old camera is closed and its preview dropped before the next one opens, and refresh()
    // shows the waiting page with the switch disabled meanwhile.
    m_source->closeCamera();
    refresh();
    CameraSource* source = m_source.get();
    try {
        co_await source->openCamera(index);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[camera] initialize failed: ") + QString::fromUtf8(error.what());
        if (!self || self->m_closed)
            co_return;
        // Closed here too, as the opening may have failed halfway.
        self->m_source->closeCamera();
        // The cast gives null for other exceptions, so only a CameraError with this code is told
        // as a refusal; the rest read as not available.
        const auto* cameraError = dynamic_cast<const CameraError*>(&error);
        self->m_error = cameraError && cameraError->code() == QLatin1String("CameraAccessDenied")
                            ? self->m_strings.cameraDenied()
                            : self->m_strings.cameraNotAvailable();
        self->m_starting = false;
        self->refresh();
        co_return;
    }
    if (!self || self->m_closed) {
        // Opened after the dialog went away: closed again at once.
        if (self)
            self->m_source->closeCamera();
        co_return;
    }
    // m_index follows only once the camera is open, so it names the last one that did open.
    self->m_index = index;
    self->m_open = true;
    self->m_starting = false;
    // A source may give no widget; the camera then counts as open with an empty preview page.
    if (QWidget* preview = self->m_source->preview(self->m_previewHost)) {
        self->m_preview = preview;
        self->m_previewHost->layout()->addWidget(preview);
    }
    self->refresh();
}

QCoro::Task<void> CameraCaptureDialog::switchCamera()
{
    if (m_cameras.size() < 2 || m_starting || m_capturing)
        co_return;
    // Goes round: with three cameras, from index 2 it is (2 + 1) % 3 = 0.
    co_await use((m_index + 1) % int(m_cameras.size()));
}

QCoro::Task<void> CameraCaptureDialog::capture()
{
    if (!m_open || m_capturing)
        co_return;
    QPointer<CameraCaptureDialog> self(this);
    // One picture at a time: m_capturing also disables the switch through refresh(), so the camera
    // is not changed under a running capture.
    m_capturing = true;
    refresh();
    try {
        const QByteArray bytes = co_await m_source->capture();
        if (!self || self->m_closed)
            co_return;
        // Stored before accept(), because open() reads it as soon as exec() returns.
        self->m_picture = bytes;
        self->m_capturing = false;
        self->accept();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[camera] capture failed: ") + QString::fromUtf8(error.what());
        if (self && !self->m_closed) {
            self->m_capturing = false;
            self->m_error = self->m_strings.cameraFailed();
            self->refresh();
        }
    }
}

} // namespace widgets
