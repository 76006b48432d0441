/*
 * Builds a bordered card of label and value lines from plain widgets in one column. setFacts()
 * throws away the old lines and creates new ones, then alignToPage() finds the labels by object
 * name and sets their sides. A change of layout direction runs only that last step again, so the
 * names given while building must match those looked up there.
 */
#include "widgets/desk/queue_fact_table.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/desk/desk_painting.h"
#include "widgets/desk/queue_table.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace widgets::desk {

QueueFactTable::QueueFactTable(QWidget* parent) : QFrame(parent), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("queueFactTable"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("#queueFactTable { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    // One pixel on each side keeps the lines off the frame's own border.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
}

void QueueFactTable::setFacts(const QList<QueueFactRow>& rows, const std::optional<QString>& header)
{
    while (m_column->count() > 0) {
        QLayoutItem* item = m_column->takeAt(0);
        // A layout item does not own its widget, so both are deleted. Deleting at once, not later,
        // also keeps old labels out of the findChildren() calls in alignToPage().
        delete item->widget();
        delete item;
    }
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    const QString faded = AppColors::mutedText.name(QColor::HexArgb);
    if (header) {
        auto* band = new QLabel(*header, this);
        band->setObjectName(QStringLiteral("queueFactHeader"));
        band->setFixedHeight(QueueTable::kHeaderHeight);
        band->setStyleSheet(QStringLiteral("background: %1; color: %2; font-size: %3px; font-weight: bold;"
                                           " padding: 0 10px;")
                                .arg(AppColors::workspaceCard.name(), faded)
                                .arg(theme::AppTheme::scaledPixels(11)));
        m_column->addWidget(band);
    }
    for (int i = 0; i < rows.size(); ++i) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("queueFact"));
        line->setMinimumHeight(kRowHeight);
        // No selection and no colour of its own: the shade depends on the line's index alone, and
        // an invalid colour means the line stays transparent.
        const QColor shade = painting::rowBackground(false, QColor(), i);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet(QStringLiteral("#queueFact { background: %1; }")
                                .arg(shade.isValid() ? shade.name(QColor::HexArgb) : QStringLiteral("transparent")));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(10, 0, 10, 0);
        auto* label = new QLabel(rows.at(i).label, line);
        label->setObjectName(QStringLiteral("queueFactLabel"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(faded));
        auto* value = new QLabel(rows.at(i).value, line);
        value->setObjectName(QStringLiteral("queueFactValue"));
        value->setStyleSheet(QStringLiteral("font-weight: bold;"));
        // The label's stretch takes the spare width and pushes the value to the far end.
        row->addWidget(label, 1);
        row->addWidget(value);
        m_column->addWidget(line);
    }
    // New labels start with the default alignment, so this must follow the loop.
    alignToPage();
}

void QueueFactTable::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        alignToPage();
}

void QueueFactTable::alignToPage()
{
    // AlignAbsolute stops Qt from mirroring left and right again, so the sides are swapped here:
    // on a right-to-left page labels go right and values left.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment start = Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment end = Qt::AlignAbsolute | (rightToLeft ? Qt::AlignLeft : Qt::AlignRight);
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("queueFactLabel")))
        label->setAlignment(start | Qt::AlignVCenter);
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("queueFactHeader")))
        label->setAlignment(start | Qt::AlignVCenter);
    for (QLabel* value : findChildren<QLabel*>(QStringLiteral("queueFactValue")))
        value->setAlignment(end | Qt::AlignVCenter);
}

} // namespace widgets::desk
