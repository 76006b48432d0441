/*
 * Shows one visit's pictures and keeps them in step with a live list. openList() starts a
 * subscription whose deliveries replace m_attachments and go to showList(), which rebuilds the
 * tiles. Uploading, taking a picture and removing do not edit m_attachments; they call the
 * service, and the grid changes when the subscription delivers again. Those three are coroutines
 * that can outlive the view, so they hold a QPointer to it and test it after waiting. m_busy keeps
 * uploading and taking a picture from overlapping, while a stacked layout shows one of waiting,
 * error, empty or grid.
 */
#include "widgets/patients/attachments_view.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "platform/cloud/live_stream.h"
#include "services/patients/attachment_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/patients/camera_capture_dialog.h"
#include "widgets/patients/image_viewer_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/remote_image_view.h"

#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace attachments_detail {

const QString kImageFilter = QStringLiteral("*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic *.tif *.tiff");

QStringList pickImageFiles(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), kImageFilter);
}

// One picture of the grid: the picture cropped to a square, a tap opens the viewer, the corner removes it.
class Thumbnail : public QWidget {
public:
    Thumbnail(const models::Attachment& attachment, const l10n::AppStrings& strings, std::function<void()> open,
        std::function<void()> remove, QWidget* parent)
        : QWidget(parent)
        , m_open(std::move(open))
    {
        setObjectName(QStringLiteral("attachmentThumbnail"));
        setFixedSize(92, 92);
        setCursor(Qt::PointingHandCursor);
        auto* image = new RemoteImageView(attachment.url, RemoteImageView::Fit::cover, this);
        image->setGeometry(rect());
        // The picture covers the whole tile; letting the mouse through sends a click to the tile's
        // own mouseReleaseEvent().
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* removeButton = new QToolButton(this);
        removeButton->setObjectName(QStringLiteral("attachmentDelete"));
        removeButton->setToolTip(strings.delete_());
        removeButton->setIcon(IconProvider::icon(QStringLiteral("close"), Qt::white, 14));
        removeButton->setFixedSize(22, 22);
        removeButton->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,0.6); border-radius: 11px; }"
                                                   " QToolButton:focus { border: 2px solid white; }"));
        // The top end corner: right in left-to-right layouts, left otherwise.
        const bool rtl = strings.direction() == Qt::RightToLeft;
        // In a 92 pixel tile the left-to-right x is 92 - 26 = 66; the 22 pixel button then ends at
        // 88, 4 pixels from the edge, the same gap as on the other side in right-to-left.
        removeButton->move(rtl ? 4 : width() - 26, 4);
        connect(removeButton, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { m_open(); }

private:
    std::function<void()> m_open;
};

} // namespace attachments_detail

// The strings are held by reference, here and in the camera lambda, so they have to outlive the
// view.
AttachmentsView::AttachmentsView(
    QString patientId, QString visitId, QString adderId, const l10n::AppStrings& strings, QWidget* parent)
    : QFrame(parent)
    , m_patientId(std::move(patientId))
    , m_visitId(std::move(visitId))
    , m_adderId(std::move(adderId))
    , m_strings(strings)
    , m_pickFiles(attachments_detail::pickImageFiles)
    , m_takePicture([&strings](QWidget* p) { return CameraCaptureDialog::open(p, strings); })
{
    setObjectName(QStringLiteral("attachmentsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Border and padding add up to 5 pixels in both states (1 + 4 plain, 2 + 3 with focus), so the
    // icon does not shift when the focus comes.
    const auto action = [this](const QString& icon, const QString& tip, const QString& name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(IconProvider::icon(icon, AppColors::primary, 18));
        b->setToolTip(tip);
        // Its own frame replaces the theme's, focus ring included: the ring is drawn here in its place.
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 6px; padding: 4px; }"
                                        " QToolButton:focus { border: 2px solid %2; padding: 3px; }")
                             .arg(AppColors::divider.name(), AppColors::primary.name()));
        return b;
    };
    m_upload = action(QStringLiteral("upload"), strings.uploadImage(), QStringLiteral("attachmentUpload"));
    m_camera = action(QStringLiteral("photo_camera"), strings.takePicture(), QStringLiteral("attachmentCamera"));
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(m_upload, &QToolButton::clicked, this, [this] { uploadFromFiles(); });
    connect(m_camera, &QToolButton::clicked, this, [this] { takeFromCamera(); });
    m_busyRing = new ProgressRing(this, 14);
    m_busyRing->hide();
    actions->addWidget(m_upload);
    actions->addWidget(m_camera);
    actions->addWidget(m_busyRing);
    actions->addStretch(1);
    column->addLayout(actions);

    m_waiting = new QWidget(this);
    auto* waitLine = new QHBoxLayout(m_waiting);
    waitLine->setContentsMargins(0, 0, 0, 0);
    waitLine->addWidget(new ProgressRing(m_waiting, 16));
    waitLine->addStretch(1);
    m_error = new QLabel(strings.error(), this);
    m_error->setObjectName(QStringLiteral("attachmentsError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_empty = new QLabel(strings.noAttachments(), this);
    m_empty->setObjectName(QStringLiteral("attachmentsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;")
                               .arg(AppColors::mutedText.name(QColor::HexArgb)));
    m_grid = new QWidget(this);
    m_gridLayout = new FlowLayout(m_grid, 8);
    auto* areaHost = new QWidget(this);
    m_area = new QStackedLayout(areaHost);
    m_area->addWidget(m_waiting);
    m_area->addWidget(m_error);
    m_area->addWidget(m_empty);
    m_area->addWidget(m_grid);
    column->addWidget(areaHost);
    // Last, because it already switches m_area between the pages added above.
    openList();
}

// Defined here because the header only declares Subscription, and the unique_ptr needs the whole
// type to destroy it.
AttachmentsView::~AttachmentsView() = default;

void AttachmentsView::setVisit(const QString& patientId, const QString& visitId)
{
    if (patientId == m_patientId && visitId == m_visitId)
        return;
    m_patientId = patientId;
    m_visitId = visitId;
    // Keeping the first visit's list would show (and let the user delete) another visit's pictures.
    openList();
}

void AttachmentsView::openList()
{
    // The old subscription is let go before the new one is made, so the view holds at most one.
    // The old tiles stay in the grid until showList() runs, hidden behind the waiting page.
    m_subscription.reset();
    m_attachments.clear();
    m_state = State::waiting;
    m_area->setCurrentWidget(m_waiting);
    try {
        const services::AttachmentService service;
        // A delivery is taken as the whole list. After a failure a later delivery still brings the
        // grid or the empty page back, since showList() picks the page anew.
        m_subscription = service.watch(m_patientId, m_visitId)
                             .listen(
                                 [this](const QList<models::Attachment>& list) {
                                     m_attachments = list;
                                     m_state = list.isEmpty() ? State::empty : State::listed;
                                     showList();
                                 },
                                 [this](const cloud::CloudError&) {
                                     m_state = State::failed;
                                     m_area->setCurrentWidget(m_error);
                                 });
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[attachments] could not open the library: ")
                + QString::fromUtf8(error.what());
        m_state = State::failed;
        m_area->setCurrentWidget(m_error);
    }
}

void AttachmentsView::showList()
{
    // takeAt() hands the item over, so it is deleted here. The tile is hidden at once but deleted
    // later, since its own click handler may still be running when a new list arrives.
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < m_attachments.size(); ++i) {
        // The viewer gets the index, which matches m_attachments because the tiles are rebuilt
        // with each list. Removal gets a copy of the attachment, so it stays aimed at this picture
        // even if the list changes while the user is asked.
        const models::Attachment attachment = m_attachments.at(i);
        auto* tile = new attachments_detail::Thumbnail(
            attachment, m_strings, [this, i] { openViewer(i); }, [this, attachment] { confirmRemove(attachment); },
            m_grid);
        m_gridLayout->addWidget(tile);
    }
    m_area->setCurrentWidget(m_attachments.isEmpty() ? static_cast<QWidget*>(m_empty) : m_grid);
    m_grid->updateGeometry();
}

void AttachmentsView::setBusy(bool busy)
{
    m_busy = busy;
    m_upload->setEnabled(!busy);
    m_camera->setEnabled(!busy);
    m_busyRing->setVisible(busy);
}

// Uploads the picked files one after another and reports once at the end: with five files of which
// two give no attachment, failed is 2 and one message appears.
QCoro::Task<void> AttachmentsView::uploadFromFiles()
{
    if (m_busy)
        co_return;
    QPointer<AttachmentsView> self(this);
    // The file chooser runs its own event loop, in which the view can be destroyed.
    const QStringList paths = m_pickFiles(this);
    if (paths.isEmpty() || !self)
        co_return;
    setBusy(true);
    const services::AttachmentService service;
    // Copies, so that all files go to the visit that was shown when the upload began, even if
    // setVisit() is called meanwhile, and the loop needs nothing from a view that is gone.
    const QString patientId = m_patientId;
    const QString visitId = m_visitId;
    const QString adderId = m_adderId;
    int failed = 0;
    for (const QString& path : paths) {
        const std::optional<models::Attachment> added = co_await service.addFromFile(patientId, visitId, adderId, path);
        if (!added)
            ++failed;
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (failed > 0)
        MessageBar::showInfo(self, self->m_strings.attachmentUploadFailed());
}

QCoro::Task<void> AttachmentsView::takeFromCamera()
{
    if (m_busy)
        co_return;
    QPointer<AttachmentsView> self(this);
    const std::optional<QByteArray> picture = m_takePicture(this);
    if (!picture || !self)
        co_return;
    setBusy(true);
    const services::AttachmentService service;
    const QString baseName = QStringLiteral("camera_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    try {
        const std::optional<models::Attachment> added
            = co_await service.addFromBytes(m_patientId, m_visitId, m_adderId, *picture, baseName);
        if (self && !added)
            MessageBar::showInfo(self, self->m_strings.attachmentUploadFailed());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[attachments] upload failed for ") + m_patientId + QStringLiteral(": ")
                + QString::fromUtf8(error.what());
    }
    // Reached after an upload and after a caught error alike, so the buttons come back in both
    // cases.
    if (self)
        self->setBusy(false);
}

// Takes the attachment by value: the tile whose lambda passed it can be deleted while the removal
// is waiting.
QCoro::Task<void> AttachmentsView::confirmRemove(models::Attachment attachment)
{
    QPointer<AttachmentsView> self(this);
    const l10n::AppStrings& s = m_strings;
    if (!ConfirmDialog::ask(this, s.deleteAttachment(), s.deleteAttachmentConfirm(), s.cancel(), s.delete_(),
            s.direction(), ConfirmDialog::Style::Destructive)
        || !self)
        co_return;
    try {
        const services::AttachmentService service;
        co_await service.remove(m_patientId, m_visitId, attachment);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[attachments] delete failed: ") + QString::fromUtf8(error.what());
        if (self)
            MessageBar::showInfo(self, self->m_strings.error());
    }
}

// Addresses and titles are filled in the same order, so index means the same picture in both. They
// are copies: a list that arrives later does not change an open viewer.
void AttachmentsView::openViewer(int index)
{
    QStringList addresses;
    ImageViewerDialog::Options options;
    options.fallbackTitle = m_strings.attachments();
    for (const models::Attachment& a : std::as_const(m_attachments)) {
        addresses.append(a.url);
        options.titles.append(a.note);
    }
    auto* viewer = new ImageViewerDialog(addresses, index, options, m_strings, this);
    // open() returns at once, so the viewer has to delete itself when it closes.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
}

} // namespace widgets
