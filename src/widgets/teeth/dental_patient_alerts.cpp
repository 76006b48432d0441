/*
 * Turns a patient's non-empty lists into one rich text line each and shows them beside an icon in
 * a scrolling box. The constructor builds the lines first; with none it stops early, hidden and at
 * zero height. Otherwise fitHeight() sets the box height from the wrapped lines, and runs again on
 * each resize, since a new width wraps them differently.
 */
#include "widgets/teeth/dental_patient_alerts.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace widgets {

bool DentalPatientAlerts::hasAlerts(const models::Patient& patient)
{
    return !patient.allergies.isEmpty() || !patient.activeMedications.isEmpty() || !patient.chronicConditions.isEmpty();
}

DentalPatientAlerts::DentalPatientAlerts(
    const models::Patient& patient, const l10n::AppStrings& strings, int maxHeight, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("dentalPatientAlerts"));
    setLayoutDirection(strings.direction());
    const QList<QPair<QString, QStringList>> pairs { { strings.allergies(), patient.allergies },
        { strings.activeMedications(), patient.activeMedications },
        { strings.chronicConditions(), patient.chronicConditions } };
    for (const auto& [label, entries] : pairs) {
        // Label and entries are escaped because the line is shown as rich text: an entry "a<b"
        // must not open a tag. Both go into one arg() call, so a "%2" inside the label's text is
        // not taken for a place to fill.
        if (!entries.isEmpty())
            m_lines << QStringLiteral("<b>%1: </b>%2")
                           .arg(label.toHtmlEscaped(), entries.join(QStringLiteral(", ")).toHtmlEscaped());
    }
    // m_scroll and m_column stay null on this path.
    if (m_lines.isEmpty()) {
        setFixedHeight(0);
        hide();
        return;
    }
    const QColor warning = AppColors::warningInk;
    setStyleSheet(QStringLiteral("#dentalPatientAlerts { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(AppColors::compositeOver(AppColors::withOpacity(warning, 0.07), Qt::white).name(),
                          AppColors::withOpacity(warning, 0.3).name(QColor::HexArgb)));
    // Set before fitHeight() runs, which caps the height with it.
    m_maxHeight = maxHeight;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("health_and_safety"), warning, 20).pixmap(20, 20));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QWidget;
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    for (const QString& line : std::as_const(m_lines)) {
        auto* label = new QLabel(line, column);
        label->setObjectName(QStringLiteral("alertLine"));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(warning.name()));
        lines->addWidget(label);
    }
    lines->addStretch(1);
    column->setAutoFillBackground(false);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(column);
    // The column follows the viewport's width, so long lines wrap instead of running out sideways,
    // where no bar is offered.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    row->addWidget(m_scroll, 1);
    m_column = column;
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    fitHeight();
}

// With a cap of 200, lines wanting 60 and a size hint of 40 give 60 + 18 = 78; lines wanting 250
// give 200 and scroll.
void DentalPatientAlerts::fitHeight()
{
    // As tall as the lines, never taller than allowed: longer lines scroll inside the box.
    const int width = std::max(100, m_scroll->viewport()->width());
    const int wanted = m_column->layout()->heightForWidth(width);
    const int height = std::min(m_maxHeight, std::max(wanted, m_column->sizeHint().height()) + 18);
    // Setting the height resizes the box, which leads back here through resizeEvent; skipping an
    // unchanged height ends that round.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void DentalPatientAlerts::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Without lines there is no scroll area for fitHeight() to measure.
    if (!m_lines.isEmpty())
        fitHeight();
}

} // namespace widgets
