/*
 * Adds a patient's earlier paper records as a visit made of scanned images, a required date, and
 * an optional title and notes. Chosen files pass through preparedScan, which makes upright JPEG
 * copies, and collect in m_paths, from which the preview tiles are built. save uploads those paths
 * one after another and then creates a visit with the resulting addresses. The m_busy flag blocks
 * closing, picking and a second save while work is running. The file and date pickers are held as
 * members, so the dialog code calls them without knowing what they show.
 */
#include "widgets/patients/old_record_dialog.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "platform/storage/private_files.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/local_owner.h"
#include "services/media/cloudinary_service.h"
#include "services/patients/clinic_visit_service.h"
#include "utils/date_helpers.h"
#include "widgets/busy_button.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace old_record_detail {

// Several files can be chosen at once; a cancelled dialog gives an empty list, which pickImages
// takes as no change.
QStringList pickScans(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QString(), QString(),
                                         QStringLiteral("*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic *.tif *.tiff"));
}

// Opens on the day already chosen, or on today at first. Its limits, 1950 to today, are the ones
// pickDate tests again, so change both together.
std::optional<QDate> pickRecordDay(QWidget* parent, const l10n::AppStrings& strings, std::optional<QDate> current)
{
    DatePickerOptions options;
    options.title = strings.recordDate();
    options.initial = current.value_or(QDate::currentDate());
    options.first = QDate(1950, 1, 1);
    options.last = QDate::currentDate();
    options.yearList = true;
    return DatePickerDialog::pick(parent, strings, options);
}

// Microseconds since 1970, never the same twice in this process: two scans prepared within one
// millisecond must not write over each other's copy.
qint64 uniqueMicros()
{
    static qint64 last = 0;
    // Two calls within millisecond 1000 give 1000000 and 1000001. The max also keeps the values
    // rising when the clock is set back. The static has no lock, so calls must come from one
    // thread.
    last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch() * 1000);
    return last;
}

} // namespace old_record_detail

// The date picker's lambda keeps a reference to the strings, so they must outlive the dialog.
OldRecordDialog::OldRecordDialog(QString patientId, QString doctorId, const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_patientId(std::move(patientId)), m_doctorId(std::move(doctorId)), m_strings(s),
      m_pickFiles(old_record_detail::pickScans)
{
    setObjectName(QStringLiteral("oldRecordDialog"));
    setWindowTitle(s.addOldRecord());
    setLayoutDirection(s.direction());
    m_pickDate = [&s](QWidget* p, std::optional<QDate> current) {
        return old_record_detail::pickRecordDay(p, s, current);
    };
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(s.addOldRecord(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* fields = new QVBoxLayout(body);
    fields->setSpacing(10);
    auto* hint = new QLabel(Brand::inText(s.oldRecordsHint(), s), body);
    hint->setWordWrap(true);
    hint->setProperty("textStyle", QStringLiteral("hint"));
    fields->addWidget(hint);
    fields->addWidget(new QLabel(s.recordTitle(), body));
    m_title = new QLineEdit(body);
    m_title->setObjectName(QStringLiteral("oldRecordTitle"));
    fields->addWidget(m_title);
    fields->addWidget(new QLabel(s.recordDate() + QStringLiteral(" *"), body));
    m_dateButton = new QPushButton(body);
    m_dateButton->setObjectName(QStringLiteral("oldRecordDate"));
    m_dateButton->setProperty("variant", QStringLiteral("outlined"));
    m_dateButton->setIcon(IconProvider::icon(QStringLiteral("calendar_today"), AppColors::primary, 18));
    connect(m_dateButton, &QPushButton::clicked, this, &OldRecordDialog::pickDate);
    fields->addWidget(m_dateButton);
    fields->addWidget(new QLabel(s.notes(), body));
    m_notes = new QPlainTextEdit(body);
    m_notes->setObjectName(QStringLiteral("oldRecordNotes"));
    m_notes->setFixedHeight(60);
    fields->addWidget(m_notes);
    m_choose = new QPushButton(s.chooseFile(), body);
    m_choose->setObjectName(QStringLiteral("oldRecordChoose"));
    m_choose->setIcon(IconProvider::icon(QStringLiteral("add_photo_alternate"), AppColors::onPrimary, 18));
    connect(m_choose, &QPushButton::clicked, this, [this] { pickImages(); });
    fields->addWidget(m_choose, 0, Qt::AlignLeading);
    m_previews = new QWidget(body);
    m_previewLayout = new FlowLayout(m_previews, 8);
    fields->addWidget(m_previews);
    fields->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &OldRecordDialog::reject);
    m_save = new BusyButton(s.save(), this);
    m_save->setObjectName(QStringLiteral("oldRecordSave"));
    // The returned task is not awaited by anyone here; the coroutine runs on by itself, so save
    // has to show its own failures.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    showDate();
    resize(520, 600);
}

// Cancel, Escape and the window's close button all arrive here, so this one check holds the dialog
// open.
void OldRecordDialog::reject()
{
    // Nothing leaves while the scans are prepared or uploaded.
    if (m_busy)
        return;
    QDialog::reject();
}

// The save button shows the state, while pickDate, pickImages, save and reject test m_busy
// themselves. The text fields stay editable, which is why save copies their values before it
// waits.
void OldRecordDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setBusy(busy);
}

void OldRecordDialog::showDate()
{
    m_dateButton->setText(m_date ? utils::showDay(*m_date) : QStringLiteral("—"));
}

void OldRecordDialog::pickDate()
{
    if (m_busy)
        return;
    // A cancelled picker gives no value and leaves the earlier day as it was.
    if (const std::optional<QDate> day = m_pickDate(this, m_date)) {
        // No day after today, none before 1950.
        if (*day > QDate::currentDate() || *day < QDate(1950, 1, 1))
            return;
        m_date = day;
        showDate();
    }
}

// Writes a JPEG copy at quality 60 with the pixel size unchanged and answers its path. On failure
// it answers the original path, so a scan that cannot be converted is still offered for upload.
// The throws inside only lead to the catch below.
QString OldRecordDialog::preparedScan(const QString& path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // QBuffer reads from this array without copying it, so the array must live as long as the
        // buffer and the reader.
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The format is taken from the bytes, so a PNG named .jpg is still read.
        reader.setDecideFormatFromContent(true);
        // A format without a Qt plugin, as HEIC may be, is passed on as it is.
        if (!reader.canRead())
            return path;
        // A phone scan held sideways by its orientation tag would lose the tag in the copy: turned upright
        // first, the copy looks as the scan did.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            throw std::runtime_error(reader.errorString().toStdString());
        const QString target = QDir(services::ownTemporaryFolder())
                                   .filePath(QStringLiteral("oldrec_")
                                       + QString::number(old_record_detail::uniqueMicros()) + QStringLiteral(".jpg"));
        QSaveFile out(target);
        if (!platform::PrivateFiles::open(out))
            throw std::runtime_error(out.errorString().toStdString());
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(60);
        if (!writer.write(image))
            throw std::runtime_error(writer.errorString().toStdString());
        // QSaveFile writes to a temporary file and gives it the target name only here, so a failed
        // write leaves no half-written copy under that name.
        if (!out.commit())
            throw std::runtime_error(out.errorString().toStdString());
        return target;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[OldRecord] compress failed: ") + QString::fromUtf8(error.what());
        return path;
    }
}

QCoro::Task<void> OldRecordDialog::pickImages()
{
    if (m_busy)
        co_return;
    const QStringList chosen = m_pickFiles(this);
    if (chosen.isEmpty())
        co_return;
    setBusy(true);
    QStringList kept;
    for (const QString& path : chosen)
        kept.append(preparedScan(path));
    // New scans follow the earlier ones in the order chosen. Nothing is filtered, so a file picked
    // twice appears twice.
    m_paths.append(kept);
    setBusy(false);
    showPicked();
}

void OldRecordDialog::removePicked(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    m_paths.removeAt(index);
    // The tiles are rebuilt because each remove button holds a fixed index: after removing 1 of 0,
    // 1 and 2, the old 2 must answer to 1.
    showPicked();
}

// Rebuilds the tiles from m_paths, one for each path in the same order.
void OldRecordDialog::showPicked()
{
    while (QLayoutItem* item = m_previewLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // This may run inside the click of a remove button that sits on this very tile, so the
            // tile is hidden now and deleted once the event loop is reached again.
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
    for (int i = 0; i < m_paths.size(); ++i) {
        auto* tile = new QLabel(m_previews);
        tile->setObjectName(QStringLiteral("oldRecordPreview"));
        tile->setFixedSize(80, 80);
        QImageReader reader(m_paths.at(i));
        reader.setAutoTransform(true);
        // Asks for a small decode instead of the full scan: 3000x2000 becomes 240x160, enough to
        // cover twice the tile's size.
        reader.setScaledSize(reader.size().scaled(160, 160, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        // An unreadable file still gets a grey tile with its remove button, so tiles and paths
        // keep matching.
        if (!image.isNull()) {
            const QPixmap pixmap = QPixmap::fromImage(image).scaled(80, 80, Qt::KeepAspectRatioByExpanding,
                                                                    Qt::SmoothTransformation);
            // Cuts the middle square: a 120x80 pixmap loses 20 pixels on the left and 20 on the
            // right.
            tile->setPixmap(pixmap.copy((pixmap.width() - 80) / 2, (pixmap.height() - 80) / 2, 80, 80));
        }
        tile->setStyleSheet(QStringLiteral("border-radius: 6px; background: #ddd;"));
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("oldRecordRemovePreview"));
        remove->setIcon(IconProvider::icon(QStringLiteral("close"), Qt::white, 12));
        remove->setFixedSize(20, 20);
        remove->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 10px; }").arg(AppColors::errorInk.name()));
        // 80 less the button's 20 and a gap of 2 gives 58, the top right corner in either text
        // direction.
        remove->move(58, 2);
        connect(remove, &QToolButton::clicked, this, [this, i] { removePicked(i); });
        m_previewLayout->addWidget(tile);
    }
    m_previews->updateGeometry();
}

// Asks for at least one image and then a date, each with its own message, before anything is sent.
// The title and notes may be blank.
QCoro::Task<void> OldRecordDialog::save()
{
    if (m_busy)
        co_return;
    if (m_paths.isEmpty()) {
        MessageBar::showInfo(this, m_strings.selectImageOrNote());
        co_return;
    }
    if (!m_date) {
        MessageBar::showError(this, m_strings.errNoVisitDate());
        co_return;
    }
    // The dialog can be destroyed while an upload is awaited. After the first wait the code uses
    // only local copies and this pointer, never this directly.
    QPointer<OldRecordDialog> self(this);
    setBusy(true);
    // Copied before the first wait, so a tile removed or a field edited during the upload does not
    // alter what is being saved.
    const QStringList paths = m_paths;
    const QString patientId = m_patientId;
    const QString doctorId = m_doctorId;
    const QDate date = *m_date;
    const QString notes = m_notes->toPlainText().trimmed();
    const QString title = m_title->text().trimmed();
    const QString itemTitle = title.isEmpty() ? m_strings.oldRecords() : title;
    try {
        QStringList urls;
        const QString folder = QStringLiteral("old_records/") + patientId;
        // Uploads run one at a time, which keeps the addresses in the order of the scans. An
        // upload without a result is left out; an exception ends the whole save.
        for (const QString& path : paths) {
            const std::optional<services::CloudinaryUploadResult> uploaded =
                co_await services::CloudinaryService::uploadImage(path, folder);
            if (uploaded)
                urls.append(uploaded->secureUrl);
        }
        // Without a single address no visit is created; the throw leads to the same message and
        // cleanup as other failures.
        if (urls.isEmpty())
            throw std::runtime_error("no image could be uploaded");
        const services::VisitService visits = services::clinicVisitService(services::defaultClinicDatabase());
        // Worked out before the call: a conditional expression inside a co_await's arguments has its
        // temporaries destroyed twice by this compiler.
        std::optional<QString> storedNotes;
        // Notes of spaces alone were trimmed to nothing and stay without a value, rather than
        // being stored as an empty text.
        if (!notes.isEmpty())
            storedNotes = notes;
        // The visit's time is the first moment of the chosen day in local time, as only the day is
        // known.
        co_await visits.createOldRecordVisit(doctorId, date.startOfDay(), urls, storedNotes, patientId, itemTitle);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[old_record_dialog] error: ") + QString::fromUtf8(error.what());
        if (self) {
            // current_exception() is valid only inside this handler, so the message is made here.
            // The dialog stays open with its scans and fields, and saving again uploads every scan
            // anew.
            MessageBar::showError(self, services::failureMessage(std::current_exception(), self->m_strings));
            self->setBusy(false);
        }
        co_return;
    }
    // The visit is already stored by now; with the dialog gone there is only nothing left to
    // close.
    if (!self)
        co_return;
    self->setBusy(false);
    self->accept();
}

} // namespace widgets
