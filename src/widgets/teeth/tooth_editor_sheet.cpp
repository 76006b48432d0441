/*
 * Builds a bottom sheet that edits a working copy of one tooth's record and yields a new record
 * when the user saves or clears. Chip clicks go through chooseStatus or toggleSurface, which
 * change m_status and m_surfaces and then call refresh, so chips, surfaces section and
 * illustration follow those two members. The note stays in its text field until Save reads it.
 * showToothEditor runs the sheet as a dialog and returns its result, which is empty after a
 * cancel.
 */
#include "widgets/teeth/tooth_editor_sheet.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "models/tooth_labels.h"
#include "widgets/chip_style.h"
#include "widgets/flow_layout.h"
#include "widgets/owned_dialog.h"
#include "widgets/teeth/tooth_illustration.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace widgets {

namespace {

// The 10-pixel circle sits 1 pixel inside the 12-pixel pixmap, which leaves room for the outer
// half of its outline. The faint outline marks the dot's edge even where the status colour is
// close to the chip's background.
QIcon statusDot(const QColor& color)
{
    QPixmap pixmap(12, 12);
    // A new QPixmap has undefined contents, so it is cleared before the circle is blended onto it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::withOpacity(AppColors::onSurface, 0.35), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pixmap);
}

// Smaller than the pickers' chips: a tooth's statuses and surfaces fill a few rows of the sheet.
QString toothChipStyle()
{
    // The extra rule comes last because, of two style rules with equal specificity, Qt applies the
    // later one.
    return chipStyle(ChipLook::outlined) + QStringLiteral("QPushButton { padding: 4px 12px; min-height: 20px; }");
}

} // namespace

ToothEditorSheet::ToothEditorSheet(
    const l10n::AppStrings& strings, int tooth, const models::ToothRecord& record, QWidget* parent)
    : BottomSheet(parent, 0.95)
    , m_tooth(tooth)
    , m_status(record.status)
    , m_surfaces(record.surfaces)
    , m_surfacesSection(new QWidget(this))
    , m_note(new QPlainTextEdit(this))
    , m_clear(new QPushButton(strings.clearTooth(), this))
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_save(new QPushButton(strings.save(), this))
{
    setObjectName(QStringLiteral("toothEditor"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.tooth() + QLatin1Char(' ') + QString::number(tooth));
    const bool dental = Vertical::isDental();

    QVBoxLayout* column = body();
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Outside the dental edition m_illustration stays null, which refresh checks before using it.
    if (dental) {
        m_illustration = new DentalToothIllustration(this);
        m_illustration->setFixedSize(40, 64);
        header->addWidget(m_illustration);
    }
    auto* title = new QLabel(strings.tooth() + QLatin1Char(' ') + QString::number(tooth), this);
    title->setObjectName(QStringLiteral("toothEditorTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    header->addWidget(title);
    // FDI numbers primary teeth 51 to 85 and permanent ones 11 to 48, so 55 is captioned primary
    // and 48 permanent.
    const bool primary = tooth >= 51 && tooth <= 85;
    auto* arch = new QLabel(primary ? strings.primaryTeeth() : strings.permanentTeeth(), this);
    arch->setObjectName(QStringLiteral("toothEditorArch"));
    // HexArgb writes the colour as #AARRGGBB, so any transparency in mutedText reaches the style
    // sheet; the plain name() would drop it.
    arch->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                            .arg(AppColors::mutedText.name(QColor::HexArgb)));
    header->addWidget(arch);
    header->addStretch(1);
    column->addLayout(header);

    const QString caption = QStringLiteral("font-weight: 600; color: %1;")
                                .arg(AppColors::mutedText.name(QColor::HexArgb));
    auto* statusCaption = new QLabel(strings.status(), this);
    statusCaption->setStyleSheet(caption);
    column->addWidget(statusCaption);
    auto* statuses = new QWidget(this);
    auto* statusFlow = new FlowLayout(statuses, 8);
    statusFlow->setContentsMargins(0, 0, 0, 0);
    // statusChip finds a chip by the enum's integer value, so kAllToothStatuses has to list the
    // statuses in enum order, starting at 0 and without gaps. The surface chips below depend on
    // kAllToothSurfaces in the same way.
    for (models::ToothStatus status : models::kAllToothStatuses) {
        auto* chip = new QPushButton(
            statusDot(models::toothStatusColor(status)), models::toothStatusLabel(strings, status), statuses);
        chip->setObjectName(QStringLiteral("status_") + models::toothStatusName(status));
        chip->setCheckable(true);
        chip->setStyleSheet(toothChipStyle());
        // A click toggles a checkable button before this slot runs. The refresh at the end of
        // chooseStatus sets the chip again from m_status, so clicking the chosen status leaves it
        // checked.
        connect(chip, &QPushButton::clicked, this, [this, status] { chooseStatus(status); });
        statusFlow->addWidget(chip);
        m_statusChips << chip;
    }
    column->addWidget(statuses);

    auto* surfacesColumn = new QVBoxLayout(m_surfacesSection);
    surfacesColumn->setContentsMargins(0, 0, 0, 0);
    surfacesColumn->setSpacing(8);
    auto* surfacesCaption = new QLabel(strings.surfaces(), m_surfacesSection);
    surfacesCaption->setStyleSheet(caption);
    surfacesColumn->addWidget(surfacesCaption);
    auto* surfaceChips = new QWidget(m_surfacesSection);
    auto* surfaceFlow = new FlowLayout(surfaceChips, 8);
    surfaceFlow->setContentsMargins(0, 0, 0, 0);
    for (models::ToothSurface surface : models::kAllToothSurfaces) {
        auto* chip = new QPushButton(
            models::toothSurfaceName(surface) + QStringLiteral(" · ") + models::toothSurfaceLabel(strings, surface),
            surfaceChips);
        chip->setObjectName(QStringLiteral("surface_") + models::toothSurfaceName(surface));
        chip->setCheckable(true);
        chip->setStyleSheet(toothChipStyle());
        connect(chip, &QPushButton::clicked, this, [this, surface] { toggleSurface(surface); });
        surfaceFlow->addWidget(chip);
        m_surfaceChips << chip;
    }
    surfacesColumn->addWidget(surfaceChips);
    column->addWidget(m_surfacesSection);

    m_note->setObjectName(QStringLiteral("toothNote"));
    m_note->setPlaceholderText(strings.notes());
    m_note->setPlainText(record.note.value_or(QString()));
    // Two text lines plus 20 pixels for frame and margins: a line spacing of 17 gives 54. A longer
    // note scrolls inside the field.
    m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * 2 + 20);
    column->addWidget(m_note);

    auto* actions = new QHBoxLayout;
    m_clear->setObjectName(QStringLiteral("clearTooth"));
    m_clear->setProperty("variant", QStringLiteral("text"));
    m_clear->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_save->setObjectName(QStringLiteral("saveTooth"));
    // Enter triggers Save from elsewhere in the sheet, while in the note field it starts a new
    // line.
    m_save->setDefault(true);
    m_save->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 18px; }")
            .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    actions->addWidget(m_clear);
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    column->addLayout(actions);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The result is set before accept() closes the sheet. An empty record is still a present
        // result, which sets Clear apart from Cancel, where m_result stays nullopt.
        m_result = models::ToothRecord();
        accept();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        models::ToothRecord saved;
        saved.status = m_status;
        saved.surfaces = m_surfaces;
        // A note of nothing but spaces trims to an empty text and is saved as no note at all.
        const QString note = m_note->toPlainText().trimmed();
        if (!note.isEmpty())
            saved.note = note;
        saved.updatedAt = QDateTime::currentDateTime();
        m_result = saved;
        accept();
    });
    // Runs after both chip lists are filled, because refresh uses the looked-up chips without a
    // null check.
    refresh();
    // Shrunk by hand, its buttons keep their whole labels. (Its height follows the width it opens at: a minimum
    // height for the narrowest width would make it taller than its content.)
    setMinimumWidth(kMinimumWidth);
}

QPushButton* ToothEditorSheet::statusChip(models::ToothStatus status) const
{
    // value() gives null for an index past the end of the list.
    return m_statusChips.value(int(status));
}

QPushButton* ToothEditorSheet::surfaceChip(models::ToothSurface surface) const
{
    return m_surfaceChips.value(int(surface));
}

// Moving between two surface statuses keeps the marked surfaces. Passing through a status that has
// none drops them, and they do not come back when a surface status is chosen again.
void ToothEditorSheet::chooseStatus(models::ToothStatus status)
{
    m_status = status;
    if (!models::isSurfaceStatus(status))
        m_surfaces.clear();
    refresh();
}

void ToothEditorSheet::toggleSurface(models::ToothSurface surface)
{
    // With a status that carries no surfaces the call changes nothing, so m_surfaces cannot gain
    // an entry that chooseStatus would have cleared. The refresh still runs and puts the chips
    // back in line with the list.
    if (models::isSurfaceStatus(m_status)) {
        if (m_surfaces.contains(surface))
            m_surfaces.removeAll(surface);
        else
            m_surfaces.append(surface);
    }
    refresh();
}

// Brings the controls in line with m_status and m_surfaces. setChecked emits toggled but not
// clicked, so it does not call back into chooseStatus or toggleSurface.
void ToothEditorSheet::refresh()
{
    for (models::ToothStatus status : models::kAllToothStatuses)
        statusChip(status)->setChecked(status == m_status);
    const bool surfaceStatus = models::isSurfaceStatus(m_status);
    for (models::ToothSurface surface : models::kAllToothSurfaces) {
        QPushButton* chip = surfaceChip(surface);
        chip->setChecked(m_surfaces.contains(surface));
        chip->setEnabled(surfaceStatus);
    }
    // The dental edition hides the section, which frees its space in the layout. Otherwise it
    // stays in place, dimmed to 0.4 with its chips disabled, so the controls below do not move.
    if (Vertical::isDental()) {
        m_surfacesSection->setVisible(surfaceStatus);
    } else {
        // The effect belongs to the widget once set, so it is created on the first refresh and
        // reused afterwards.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_surfacesSection->graphicsEffect());
        if (!fade) {
            fade = new QGraphicsOpacityEffect(m_surfacesSection);
            m_surfacesSection->setGraphicsEffect(fade);
        }
        fade->setOpacity(surfaceStatus ? 1.0 : 0.4);
    }
    if (m_illustration) {
        // The note is left out of this record, so the header picture shows no note dot while the
        // user types.
        models::ToothRecord shown;
        shown.status = m_status;
        shown.surfaces = m_surfaces;
        m_illustration->setState(
            ToothIllustrationState::of(m_tooth, AppColors::primary, true, shown, models::toothStatusColor(m_status)));
    }
}

std::optional<models::ToothRecord> showToothEditor(
    QWidget* context, const l10n::AppStrings& strings, int tooth, const models::ToothRecord& record)
{
    return execOwnedDialog(
        new ToothEditorSheet(strings, tooth, record, context), [](ToothEditorSheet* sheet) { return sheet->result(); });
}

} // namespace widgets
