/*
 * Lays the children out in a top-aligned row over an optional centred title, and paints the
 * divider at the start edge. The constructor decides once whether m_title exists, and painting
 * reads that pointer to tell where the line ends.
 */
#include "widgets/workspace/ribbon_group.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace widgets {

RibbonGroup::RibbonGroup(const QString& title, const QList<QWidget*>& children, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_items(children)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (QWidget* child : children)
        row->addWidget(child, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    // Room at the start edge for the divider line.
    column->setContentsMargins(7, 2, 4, 2);
    column->setSpacing(0);
    column->addLayout(row, 1);
    if (!compact) {
        m_title = new QLabel(title, this);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setStyleSheet(QStringLiteral("font-size: %2px; color: %1;")
                                   .arg(AppColors::mutedText.name(QColor::HexArgb))
                                   .arg(theme::AppTheme::scaledPixels(10)));
        column->addWidget(m_title);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void RibbonGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(AppColors::divider, 1));
    // Mirrored by hand, since the painter's coordinates do not follow the layout direction: in a
    // group 100 px wide the line is at x = 98 right to left and at x = 1 otherwise.
    const int x = layoutDirection() == Qt::RightToLeft ? width() - 2 : 1;
    // In full mode the line stops above the group's title.
    const int bottom = m_title ? m_title->geometry().top() - 2 : height() - 4;
    p.drawLine(x, 4, x, bottom);
}

} // namespace widgets
