/*
 * Keeps the vertical view of a scroll area aligned to whole rows. fit() measures the row pitch and
 * turns the height that cannot hold another whole row into a bottom viewport margin, while snap()
 * rounds scroll positions to multiples of the same pitch. fit() runs from setRows(), on a resize
 * of the area and when the content widget is resized or asks for a new layout. setWidget() has to
 * come before setRows(), or the content is not watched.
 */
#include "widgets/whole_rows_scroll_area.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace widgets {

WholeRowsScrollArea::WholeRowsScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WholeRowsScrollArea::snap);
}

void WholeRowsScrollArea::setRows(const QList<QWidget*>& rows)
{
    m_rows.clear();
    for (QWidget* row : rows)
        m_rows.append(row);
    // The rows take their height when the theme's text size reaches them: fitted again whenever the list is
    // laid out.
    if (widget())
        widget()->installEventFilter(this);
    fit();
}

bool WholeRowsScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fit();
    return QScrollArea::eventFilter(watched, event);
}

int WholeRowsScrollArea::rowPitch() const
{
    if (m_rows.isEmpty() || !m_rows.first())
        return 0;
    // Laid out: the distance between two rows' tops.
    if (m_rows.size() > 1 && m_rows.at(1) && m_rows.at(1)->y() > m_rows.first()->y())
        return m_rows.at(1)->y() - m_rows.first()->y();
    const QWidget* row = m_rows.first();
    // The height the column's layout gives a row of a fixed height: its hint within its bounds.
    const int height = std::clamp(row->sizeHint().height(), row->minimumHeight(), row->maximumHeight());
    const int spacing = widget() && widget()->layout() ? std::max(0, widget()->layout()->spacing()) : 0;
    return height + spacing;
}

void WholeRowsScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

void WholeRowsScrollArea::fit()
{
    const int pitch = rowPitch();
    if (pitch <= 0)
        return;
    const int spacing = widget() && widget()->layout() ? std::max(0, widget()->layout()->spacing()) : 0;
    // Taken from the outer height, not from the viewport, so the margin set below does not feed
    // back into the next measurement.
    const int available = height() - 2 * frameWidth();
    const int rows = static_cast<int>(m_rows.size());
    const int all = rows * pitch - spacing;
    int spare = 0;
    if (all > available) {
        // The last row needs no spacing under it, hence the added spacing. With 200 available,
        // pitch 44 and spacing 4: 204 / 44 gives 4 rows, they take 172, and 28 stays spare. At
        // least one row is kept even when none fits.
        const int whole = std::max(1, (available + spacing) / pitch);
        spare = std::max(0, available - (whole * pitch - spacing));
    }
    // Setting margins resizes the viewport, which leads back here through resizeEvent(); the
    // comparison ends that loop.
    if (viewportMargins().bottom() != spare)
        setViewportMargins(0, 0, 0, spare);
    verticalScrollBar()->setSingleStep(pitch);
}

void WholeRowsScrollArea::snap(int value)
{
    const int pitch = rowPitch();
    if (pitch <= 0 || value % pitch == 0)
        return;
    const QScrollBar* bar = verticalScrollBar();
    // Rounds to the nearest row: with pitch 40, 50 becomes 40 and 65 becomes 80. setValue() emits
    // valueChanged again, and that second call returns early on an exact multiple.
    const int snapped = std::min(bar->maximum(), (value + pitch / 2) / pitch * pitch);
    verticalScrollBar()->setValue(snapped);
}

} // namespace widgets
