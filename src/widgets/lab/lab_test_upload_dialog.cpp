/*
 * Shows a lab order and collects its result: pictures, a note and, for a dental case, the stage.
 * Pictures and stage are changed in m_draft first, and showImages and showStage then bring the
 * widgets in line with it; the note is read from its field only when saving. The constructor picks
 * the service that will store the result. saveResult locks the dialog through setBusy, awaits the
 * service, and then either accepts or shows the error and leaves everything as typed for another
 * try.
 */
#include "widgets/lab/lab_test_upload_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "utils/date_helpers.h"
#include "widgets/busy_button.h"
#include "widgets/drag_scroll.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/remote_image_view.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {
namespace {

// Side of a picture tile in logical pixels; the strip's height, the scaling and cropping of
// previews and the place of the remove button all follow from it.
constexpr int kTileSize = 150;

// The picker the dialog starts with. A cancel gives an empty list, which pickImages treats as
// nothing added. A listed format that Qt has no reader for can still be picked; its tile then
// stays plain grey.
QStringList pickImageFiles(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QString(), QString(),
                                         QStringLiteral("*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic *.tif *.tiff"));
}

// The hosted pictures go to the clinic the order came from: its database and its own image account.
std::optional<services::LabResultService> serviceFor(const std::optional<models::LabClinic>& clinic)
{
    // Three outcomes: without a clinic the default database and the tenant's image account are
    // used; a clinic with an app gets its own database and account; a clinic without one, or an
    // exception on the way, gives nothing. In that last case the dialog still opens, and
    // saveResult reports the failure when Save is pressed.
    try {
        if (!clinic) {
            return services::LabResultService(services::LabTestService(services::defaultClinicDatabase()),
                                              services::CloudinaryAccount::tenant());
        }
        cloud::CloudApp* app = clinic->app();
        if (!app)
            return std::nullopt;
        return services::LabResultService(
            services::LabTestService(app->database()),
            services::CloudinaryAccount{clinic->cloudinaryCloudName, clinic->cloudinaryApiKey, clinic->cloudinaryApiSecret});
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Save result failed: ") + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

QLabel* factLine(const QString& label, const QString& value, QWidget* parent)
{
    // The line is rich text because of the bold label, so both parts are escaped: a value such as
    // "A<B" must show as typed. Both go in with one arg call, so a "%2" inside the label is not
    // taken for the second place.
    auto* line = new QLabel(QStringLiteral("<b>%1</b>: %2").arg(label.toHtmlEscaped(), value.toHtmlEscaped()), parent);
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    return line;
}

// Takes over picture, which may come without a parent, and lays the remove button on top: the
// button is made after the picture is put into the tile, so it is stacked above it.
QWidget* removableTile(QWidget* picture, const QString& tooltip, bool rtl, std::function<void()> remove, QWidget* parent)
{
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("labResultImage"));
    tile->setFixedSize(kTileSize, kTileSize);
    picture->setParent(tile);
    picture->setGeometry(0, 0, kTileSize, kTileSize);
    auto* button = new QToolButton(tile);
    button->setObjectName(QStringLiteral("labResultImageRemove"));
    button->setToolTip(tooltip);
    button->setIcon(IconProvider::icon(QStringLiteral("close"), Qt::white, 14));
    button->setFixedSize(24, 24);
    // The application's minimum button width would otherwise widen the mark past the tile's edge.
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 12px; min-width: 0; min-height: 0; padding: 0; }")
            .arg(AppColors::errorInk.name()));
    // The button keeps 4 pixels from the top and from the trailing side: left to right it starts
    // at 150 - 28 = 122 and ends at 146 of 150; right to left it starts at 4.
    button->move(rtl ? 4 : kTileSize - 28, 4);
    QObject::connect(button, &QToolButton::clicked, tile, [remove = std::move(remove)] { remove(); });
    return tile;
}

} // namespace

// Builds the widgets from top to bottom and fills them from the draft at the end. The service is
// settled here once, so a later save goes to the clinic the dialog was opened for.
LabTestUploadDialog::LabTestUploadDialog(const models::LabTest& test, std::optional<models::LabClinic> clinic,
                                         const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_strings(s), m_draft(services::LabResultDraft::from(test)), m_service(serviceFor(clinic)),
      m_pickFiles(pickImageFiles)
{
    setObjectName(QStringLiteral("labTestUploadDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.testDetails());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("labResultHeader"));
    header->setStyleSheet(QStringLiteral("#labResultHeader { background: %1; } #labResultHeader QLabel { color: %2; }")
                              .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 8, 12);
    auto* flask = new QLabel(header);
    flask->setPixmap(IconProvider::icon(QStringLiteral("science"), AppColors::onPrimary, 28).pixmap(28, 28));
    headerRow->addWidget(flask, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(s.testDetails(), header);
    title->setProperty("textStyle", QStringLiteral("title"));
    titles->addWidget(title);
    auto* name = new QLabel(test.testName, header);
    name->setObjectName(QStringLiteral("labResultTestName"));
    name->setWordWrap(true);
    // A wrapped label lays a Latin test name out from the left even in a right-to-left dialog: it sits under
    // the title on the dialog's own side.
    name->setAlignment(Qt::AlignAbsolute | Qt::AlignTop
                       | (s.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    // Room for two lines of the name and 2 pixels more: with a line spacing of 18 that is 38. A
    // longer name is cut off there.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(name);
    headerRow->addLayout(titles, 1);
    m_close = new QPushButton(header);
    m_close->setObjectName(QStringLiteral("labResultClose"));
    m_close->setProperty("variant", QStringLiteral("text"));
    m_close->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onPrimary, 22));
    // On the coloured header the theme's ring (in the header's own colour) would not show.
    m_close->setStyleSheet(
        QStringLiteral("QPushButton:focus { border: 2px solid %1; }").arg(AppColors::onPrimary.name()));
    m_close->setToolTip(s.close());
    connect(m_close, &QPushButton::clicked, this, &LabTestUploadDialog::reject);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(20, 16, 20, 16);
    fields->setSpacing(10);
    if (test.patientName && !test.patientName->isEmpty())
        fields->addWidget(factLine(s.patientNameLabel(), *test.patientName, body));
    // Other tests get none of these lines and no stage chips; m_stageChips then stays empty and
    // showStage has nothing to do.
    if (test.isDentalCase()) {
        if (!test.toothNumbers.isEmpty()) {
            QStringList teeth;
            for (int tooth : test.toothNumbers)
                teeth.append(QString::number(tooth));
            fields->addWidget(factLine(s.tooth(), teeth.join(QStringLiteral(", ")), body));
        }
        if (test.shade && !test.shade->isEmpty())
            fields->addWidget(factLine(s.shade(), *test.shade, body));
        if (test.material && !test.material->isEmpty())
            fields->addWidget(factLine(s.material(), *test.material, body));
        if (test.dueDate)
            fields->addWidget(factLine(s.dueDate(), utils::showDay(*test.dueDate), body));
        if (test.caseNotes && !test.caseNotes->isEmpty()) {
            auto* notes = new QLabel(*test.caseNotes, body);
            notes->setWordWrap(true);
            fields->addWidget(notes);
        }
        auto* stageTitle = new QLabel(s.caseStage(), body);
        stageTitle->setProperty("textStyle", QStringLiteral("subtitle"));
        fields->addWidget(stageTitle);
        auto* chipBox = new QWidget(body);
        auto* chips = new FlowLayout(chipBox, 6);
        auto* group = new QButtonGroup(this);
        // One stage at a time: checking a chip unchecks the one before it.
        group->setExclusive(true);
        for (models::DentalCaseStage stage : {models::DentalCaseStage::ordered, models::DentalCaseStage::inLab,
                                              models::DentalCaseStage::tryIn, models::DentalCaseStage::ready,
                                              models::DentalCaseStage::delivered}) {
            auto* chip = new QPushButton(models::dentalCaseStageLabel(s, stage), chipBox);
            // showStage finds the chip of a stage by this name, so the prefix has to be the same
            // in both places.
            chip->setObjectName(QStringLiteral("labResultStage_") + models::dentalCaseStageName(stage));
            chip->setCheckable(true);
            chip->setProperty("variant", QStringLiteral("outlined")); // the theme fills the chosen stage
            group->addButton(chip);
            // Connected to clicked, not toggled: showStage checks chips from code, which emits
            // toggled but not clicked, so it cannot call itself through this handler.
            connect(chip, &QPushButton::clicked, this, [this, stage] {
                m_draft.stage = stage;
                showStage();
            });
            chips->addWidget(chip);
            m_stageChips.append(chip);
        }
        fields->addWidget(chipBox);
    }

    m_strip = new QScrollArea(body);
    m_strip->setObjectName(QStringLiteral("labResultStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFixedHeight(kTileSize + 4);
    auto* stripBody = new QWidget(m_strip);
    m_stripRow = new QHBoxLayout(stripBody);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(8);
    m_strip->setWidget(stripBody);
    // Lets the row follow its content as showImages adds and removes tiles; beyond the strip's
    // width it scrolls sideways.
    m_strip->setWidgetResizable(true);
    enableDragScroll(m_strip);
    fields->addWidget(m_strip);
    m_addImages = new QPushButton(s.addImages(), body);
    m_addImages->setObjectName(QStringLiteral("labResultAddImages"));
    m_addImages->setProperty("variant", QStringLiteral("outlined"));
    m_addImages->setIcon(IconProvider::icon(QStringLiteral("add_photo_alternate"), AppColors::primary, 18));
    connect(m_addImages, &QPushButton::clicked, this, &LabTestUploadDialog::pickImages);
    fields->addWidget(m_addImages);

    auto* noteTitle = new QLabel(s.additionalNote(), body);
    noteTitle->setProperty("textStyle", QStringLiteral("subtitle"));
    fields->addWidget(noteTitle);
    m_note = new QPlainTextEdit(body);
    m_note->setObjectName(QStringLiteral("labResultNote"));
    m_note->setPlaceholderText(s.additionalNoteHint());
    // Starts with the note the draft took from the test, so saving without touching the field
    // keeps that text.
    m_note->setPlainText(m_draft.note);
    // Three lines and 16 pixels for the frame and margins: with a line spacing of 18 that is 70.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 3 + 16);
    fields->addWidget(m_note);
    fields->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 8, 20, 16);
    footer->addStretch(1);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setObjectName(QStringLiteral("labResultCancel"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &LabTestUploadDialog::reject);
    m_save = new BusyButton(s.save(), this);
    m_save->setObjectName(QStringLiteral("labResultSave"));
    m_save->setIcon(IconProvider::icon(QStringLiteral("save"), AppColors::onPrimary, 18));
    // Nobody awaits the Task here. The coroutine goes on by itself after the click returns, so
    // saveResult has to catch and report its own failures.
    connect(m_save, &QPushButton::clicked, this, [this] { saveResult(); });
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    // Buttons keep their whole label, also the longer one shown while saving.
    m_cancel->setMinimumWidth(m_cancel->sizeHint().width());
    // The wider of the two labels decides: if the button asks for 100 pixels and the uploading
    // text is 90 wide, the minimum is 90 + 64 = 154, and the footer does not jump when the text
    // changes.
    m_save->setMinimumWidth(std::max(m_save->sizeHint().width(),
                                     m_save->fontMetrics().horizontalAdvance(s.uploading()) + 64));
    column->addLayout(footer);

    // The layer lies over the whole dialog and belongs to no layout, so setBusy and resizeEvent
    // give it its geometry by hand.
    m_busyLayer = new QWidget(this);
    m_busyLayer->setObjectName(QStringLiteral("labResultBusyLayer"));
    // Makes a plain QWidget paint the background its style sheet gives it.
    m_busyLayer->setAttribute(Qt::WA_StyledBackground);
    m_busyLayer->setStyleSheet(QStringLiteral("#labResultBusyLayer { background: rgba(0,0,0,0.55); } QLabel { color: white; }"));
    auto* layerColumn = new QVBoxLayout(m_busyLayer);
    layerColumn->addStretch(1);
    auto* ring = new ProgressRing(m_busyLayer, 36);
    ring->setColor(Qt::white);
    layerColumn->addWidget(ring, 0, Qt::AlignHCenter);
    auto* uploading = new QLabel(s.uploading(), m_busyLayer);
    layerColumn->addWidget(uploading, 0, Qt::AlignHCenter);
    layerColumn->addStretch(1);
    m_busyLayer->hide();

    // These read the chips, the strip and the add button's neighbours made above, so they come
    // after all the widgets.
    showStage();
    showImages();
    fitToScreen();
}

// The dialog calls accept only at the end of saveResult, once the service has stored the result;
// Cancel and the cross end in reject.
bool LabTestUploadDialog::open(QWidget* parent, const l10n::AppStrings& strings, const models::LabTest& test,
                               std::optional<models::LabClinic> clinic)
{
    return ownedDialogAccepted(new LabTestUploadDialog(test, std::move(clinic), strings, parent));
}

void LabTestUploadDialog::fitToScreen()
{
    const QScreen* shown = screen();
    // Without a screen a plain 1280x800 area is assumed, so that the sums below still give a
    // usable size.
    const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1280, 800);
    const bool narrow = area.width() < 600;
    const int margins = narrow ? 16 : 80;
    // On 1920x1080 the candidates are 700, 1152 and 1840, so the width is 700. On a narrow 400x800
    // they are 700, 380 and 384, so it is 380.
    const int width = std::min(700, std::min(int(area.width() * (narrow ? 0.95 : 0.6)), area.width() - margins));
    // The width does not go below 320, even on a smaller screen. The height is 85 % of the screen
    // but at most 760: 1080 gives 918 and so 760, while 800 gives 680.
    resize(std::max(width, 320), std::min(int(area.height() * 0.85), 760));
    setMaximumSize(700, int(area.height() * 0.85));
}

void LabTestUploadDialog::showStage()
{
    for (QAbstractButton* chip : m_stageChips) {
        // Qt does not let the checked button of an exclusive group be unchecked directly; the old
        // chip goes out when the new one is checked. The result is therefore right whichever of
        // the two comes first in the list.
        chip->setChecked(chip->objectName() == QStringLiteral("labResultStage_") + models::dentalCaseStageName(m_draft.stage));
        // The chips follow m_busy here, which is why setBusy calls this method too.
        chip->setEnabled(!m_busy);
    }
}

// Rebuilds the whole strip from the draft. Tiles are numbered in one row, stored pictures first
// and new files after them, and removeImageAt relies on that order. As each removal comes back
// here, the numbers held by the tiles' buttons always fit the draft.
void LabTestUploadDialog::showImages()
{
    while (QLayoutItem* item = m_stripRow->takeAt(0)) {
        // The stretch at the end is an item without a widget, so only its layout item is deleted.
        if (QWidget* w = item->widget()) {
            w->hide();
            // Not deleted at once: this may run inside the click of a button on this very tile,
            // which must live until its handler returns. Hiding it first takes it out of sight
            // until then.
            w->deleteLater();
        }
        delete item;
    }
    const bool rtl = m_strings.direction() == Qt::RightToLeft;
    int position = 0;
    for (const QString& url : m_draft.imageUrls) {
        auto* picture = new RemoteImageView(url, RemoteImageView::Fit::cover);
        picture->setCornerRadius(8);
        // The handler needs this tile's own number, as position moves on with the loop.
        const int at = position++;
        m_stripRow->addWidget(removableTile(picture, m_strings.delete_(), rtl, [this, at] { removeImageAt(at); }, m_strip->widget()));
    }
    for (const QString& path : m_draft.newPaths) {
        auto* picture = new QLabel;
        QImageReader reader(path);
        // Applies the orientation stored in the file, so that photos from a phone stand upright.
        reader.setAutoTransform(true);
        // The size comes from the file's header without decoding the picture. Scaling while
        // reading then keeps a large photo from being held in memory in full: 3000x2000 is read as
        // 225x150, the smallest size that covers the tile.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(kTileSize, kTileSize, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        // A file that cannot be read keeps its place with a grey tile, so it can still be seen and
        // removed.
        if (!image.isNull()) {
            const QPixmap pixmap = QPixmap::fromImage(image);
            // Cuts the middle square out of the scaled picture: from 225x150 it takes 150 columns
            // starting at column 37.
            picture->setPixmap(pixmap.copy((pixmap.width() - kTileSize) / 2, (pixmap.height() - kTileSize) / 2,
                                           kTileSize, kTileSize));
        }
        picture->setStyleSheet(QStringLiteral("background: #ddd; border-radius: 8px;"));
        const int at = position++;
        m_stripRow->addWidget(removableTile(picture, m_strings.delete_(), rtl, [this, at] { removeImageAt(at); }, m_strip->widget()));
    }
    // Takes up the spare width, so a few tiles stay together at the leading side.
    m_stripRow->addStretch(1);
    m_strip->setVisible(position > 0);
}

void LabTestUploadDialog::pickImages()
{
    if (m_busy)
        return;
    const QStringList picked = m_pickFiles(this);
    bool added = false;
    for (const QString& path : picked) {
        if (path.isEmpty())
            continue;
        // New files go to the end of the draft, behind the stored pictures, and are only noted by
        // path until the save.
        m_draft.newPaths.append(path);
        added = true;
    }
    if (added)
        showImages();
}

void LabTestUploadDialog::removeImageAt(int position)
{
    if (m_busy)
        return;
    // With 2 stored and 3 new pictures, position 1 is stored picture 1, and position 3 is new
    // picture 3 - 2 = 1.
    const int stored = int(m_draft.imageUrls.size());
    if (position < stored)
        m_draft.removeStoredImage(position);
    else
        m_draft.removeNewImage(position - stored);
    showImages();
}

void LabTestUploadDialog::setBusy(bool busy)
{
    // Set before anything else, because showStage below reads it to enable or disable the chips.
    m_busy = busy;
    m_save->setBusy(busy);
    m_save->setText(busy ? m_strings.uploading() : m_strings.save());
    m_save->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_close->setEnabled(!busy);
    m_addImages->setEnabled(!busy);
    showStage();
    // The geometry is set before the layer is shown, so it covers the dialog from its first paint.
    m_busyLayer->setGeometry(rect());
    m_busyLayer->setVisible(busy);
    if (busy)
        m_busyLayer->raise();
}

// Cancel and the cross are connected here, and QDialog also sends Escape and the closing of the
// window through reject, so one check holds for all of them.
void LabTestUploadDialog::reject()
{
    // Nothing closes the dialog while a save is on its way.
    if (m_busy)
        return;
    QDialog::reject();
}

// The window can still be resized while a save runs, and the layer has to go on covering all of
// it.
void LabTestUploadDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_busyLayer->setGeometry(rect());
}

// Runs in the click up to the first real wait and goes on later from the event loop. By then the
// dialog may be gone, so after the co_await members are reached only through self, once it has
// been checked.
QCoro::Task<void> LabTestUploadDialog::saveResult()
{
    if (m_busy)
        co_return;
    // Taken over before the check below, so that a note alone can be enough to save.
    m_draft.note = m_note->toPlainText();
    if (!m_draft.hasSomethingToSave()) {
        MessageBar::showError(this, m_strings.selectImageOrNote());
        co_return;
    }
    QPointer<LabTestUploadDialog> self(this);
    setBusy(true);
    // The copies belong to the coroutine and not to the dialog, so the service and what it saves
    // stay valid even if the dialog is destroyed during the wait.
    const services::LabResultDraft draft = m_draft;
    const std::optional<services::LabResultService> service = m_service;
    const QDateTime now = QDateTime::currentDateTime();
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a clinic without a service takes the same way as a failed
        // save: logged, then shown.
        if (!service)
            throw std::runtime_error("the clinic of this order is no longer connected");
        co_await service->save(draft, now);
    } catch (...) {
        // Kept for after the block: a failure is logged even when the dialog no longer exists, but
        // shown only when it does.
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << QStringLiteral("Save result failed: ") + services::failureText(failure);
    if (!self)
        co_return;
    // Unlocked before the outcome is handled: after a failure the user gets the form back with
    // draft and note unchanged.
    self->setBusy(false);
    if (failure) {
        MessageBar::showError(self, services::failureMessage(failure, self->m_strings));
        co_return;
    }
    self->accept();
}

} // namespace widgets
