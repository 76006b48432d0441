/*
 * Builds the dialog that reports a finished backup, all in the constructor: heading, record count,
 * destination path, any skipped parts, a note and an OK button, stacked in one column. Whether the
 * result lists skipped parts decides between the plain form and the warning form. The size is
 * worked out last, because it depends on the texts already placed in the column.
 */
#include "screens/settings/backup_report_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "widgets/dialog_fit.h"
#include "widgets/font_scale.h"
#include "widgets/reading_direction.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace screens {

BackupReportDialog::BackupReportDialog(
    const services::BackupResult& result, const l10n::AppStrings& strings, QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
    , m_path(new QLabel(result.path, this))
{
    setObjectName(QStringLiteral("backupReportDialog"));
    setLayoutDirection(strings.direction());
    // One skipped part is enough to change the window title, heading and heading colour; the count
    // and path are shown either way.
    const bool incomplete = !result.skipped.isEmpty();
    const QString warning = QStringLiteral("color: %1;").arg(AppColors::warningInk.name());
    // HexArgb keeps the colour's alpha, which the default name() drops, so a translucent colour
    // would turn opaque.
    const QString muted
        = QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb));
    setWindowTitle(incomplete ? strings.backupIncomplete() : strings.backupData());
    auto* column = new QVBoxLayout(this);
    m_title->setText(incomplete ? strings.backupIncomplete() : strings.backupData());
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // A font sized in pixels reports a point size of -1; it is left unscaled and the heading is
    // then only bold.
    if (titleFont.pointSizeF() > 0)
        titleFont = widgets::scaledFont(titleFont, 1.2);
    m_title->setFont(titleFont);
    if (incomplete)
        m_title->setStyleSheet(warning);
    column->addWidget(m_title);
    auto* count = new QLabel(strings.backupRecordsSaved(int(result.documentCount)), this);
    QFont bold = count->font();
    bold.setBold(true);
    count->setFont(bold);
    column->addWidget(count);
    auto* savedTo = new QLabel(strings.backupSavedTo(), this);
    savedTo->setStyleSheet(muted);
    column->addWidget(savedTo);
    m_path->setObjectName(QStringLiteral("backupPath"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_path->setWordWrap(true);
    // The path reads left to right even when the dialog's own direction is right to left.
    widgets::makeLeftToRightField(m_path, widgets::LtrField::code);
    column->addWidget(m_path);
    if (incomplete) {
        QStringList names;
        // Only the first member of each entry is shown, as a label; the rest of the entry never
        // reaches the user.
        for (const auto& skipped : result.skipped)
            names << l10n::AppStringsLabels::backupPartLabel(strings, skipped.first);
        m_skipped = new QLabel(names.join(QStringLiteral(", ")), this);
        m_skipped->setObjectName(QStringLiteral("backupSkipped"));
        m_skipped->setStyleSheet(warning);
        m_skipped->setWordWrap(true);
        column->addWidget(m_skipped);
    }
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    // Laid out as a document: the plain label's wrapping puts a right-to-left line's trailing space inside
    // the label's width, moving the first line off its right edge and cutting its last word at the left.
    auto* note = new QLabel(this);
    note->setTextFormat(Qt::RichText);
    // The label parses rich text, so the note is escaped to keep characters such as < and &
    // literal.
    note->setText(strings.backupAuthNote().toHtmlEscaped());
    note->setStyleSheet(muted);
    note->setWordWrap(true);
    column->addWidget(note);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(strings.ok(), QDialogButtonBox::AcceptRole);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(buttons);
    // A spacer of no height holds the column at 380 pixels or wider, margins extra, however short
    // the texts are.
    column->insertSpacerItem(0, new QSpacerItem(380, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // The wrapped texts need their height at the narrowest width too.
    layout()->activate();
    // Wrapped text is tallest where it is narrowest: a 700-pixel line needs two rows at 380 but
    // one at 760. The height taken at the minimum width therefore also suffices for wider sizes.
    const int narrowest = layout()->totalMinimumSize().width();
    setMinimumHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(narrowest)
                                                   : layout()->totalMinimumSize().height());
    widgets::fitDialogToContent(this);
}

} // namespace screens
