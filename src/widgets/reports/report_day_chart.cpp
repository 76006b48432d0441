/*
 * Draws a bar chart of counts per day and plays each change of values as a short growth. setBars
 * records what is on screen as the starting values, stores the new ones and restarts the
 * animation, whose ticks move m_progress from 0 to 1 and repaint. Painting blends start and target
 * by that progress, while hover and barRect use the target values. Drawing and hit testing share
 * plotArea and the same equal slots per day, so they stay in step in both reading directions.
 */
#include "widgets/reports/report_day_chart.h"

#include "branding/app_colors.h"
#include "utils/date_helpers.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace widgets::reports {

namespace report_day_chart_detail {

constexpr int kInside = 24; // the card's padding
constexpr int kLeftBand = 30;
constexpr int kBottomBand = 22;

} // namespace report_day_chart_detail

namespace rdc = report_day_chart_detail;

ReportDayChart::ReportDayChart(QWidget* parent) : QWidget(parent), m_change(new QVariantAnimation(this))
{
    m_change->setDuration(kChangeMs);
    m_change->setStartValue(0.0);
    m_change->setEndValue(1.0);
    m_change->setEasingCurve(QEasingCurve::Linear);
    connect(m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    setObjectName(QStringLiteral("reportDayChart"));
    setFixedHeight(280);
    setMouseTracking(true);
    // Lets this QWidget subclass show its style sheet's background and border. The id selector
    // keeps them off other widgets that inherit the sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#reportDayChart { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppColors::cardBackground.name(QColor::HexArgb),
                           AppColors::withOpacity(AppColors::divider, 0.5).name(QColor::HexArgb)));
}

void ReportDayChart::setBars(const QStringList& days, const QList<int>& values)
{
    // The change starts from what is on screen, also when it comes while another one plays.
    QList<double> shown;
    // Reads the old m_from, m_values and m_progress, so it must run before they are replaced. A
    // bar halfway from 10 to 20 starts its next change at 15. Bars are matched by position, not by
    // day, and one beyond the old list starts at 0.
    shown.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const double from = m_from.value(i, 0.0);
        const double to = i < m_values.size() ? m_values.at(i) : 0.0;
        shown.append(i < m_values.size() ? from + (to - from) * m_progress : 0.0);
    }
    m_from = shown;
    m_days = days;
    m_values = values;
    // Starting an animation that is already running does nothing, so it is stopped first.
    m_change->stop();
    m_progress = 0.0;
    m_change->start();
    const int largest = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    // The scale jumps to its new maximum at once; only the values are animated. Falling from 100
    // to 5, a bar is measured against 7 from the first frame and stays at full height until its
    // blended value drops below that.
    m_maxY = maxYFor(largest);
    update();
}

int ReportDayChart::maxYFor(int largest)
{
    // The result is never 0, which matters because barRectAt divides by it. A largest value of 5
    // gives ceil(6.5) = 7, and 10 gives 13.
    return largest > 4 ? int(std::ceil(largest * 1.3)) : 10;
}

int ReportDayChart::barWidthFor(int bars)
{
    return bars < 21 ? 16 : 6;
}

int ReportDayChart::labelStep(int bars)
{
    // Integer form of rounding up: 31 bars give 38 / 8 = 4, so bars 0, 4, 8 up to 28 are labelled.
    // The lower bound keeps the step usable as a divisor when there are no bars.
    return std::max(1, (bars + 7) / 8);
}

QRectF ReportDayChart::plotArea() const
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The bottom band is kept free for the day labels, and a band on the start side, right in a
    // right-to-left layout, for the scale's numbers.
    QRectF area = QRectF(rect()).adjusted(rdc::kInside, rdc::kInside, -rdc::kInside, -rdc::kInside - rdc::kBottomBand);
    if (rtl)
        area.setRight(area.right() - rdc::kLeftBand);
    else
        area.setLeft(area.left() + rdc::kLeftBand);
    return area;
}

QRectF ReportDayChart::barRect(int index) const
{
    return barRectAt(index, m_values.value(index));
}

QRectF ReportDayChart::barRectAt(int index, double value) const
{
    const QRectF area = plotArea();
    const int n = int(m_days.size());
    // Also covers an empty chart, so the division by n below is never by zero.
    if (index < 0 || index >= n)
        return {};
    const double slot = area.width() / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Day 0 sits at the reading start. With 31 days on 310 pixels a slot is 10 wide, the first
    // centre lies 5 from the start edge, and a 6 pixel bar leaves a gap of 4.
    const double centre = rtl ? area.right() - slot * (index + 0.5) : area.left() + slot * (index + 0.5);
    const double w = barWidthFor(n);
    // The clamp keeps a bar inside the plot while an old, larger value is still shrinking on a
    // new, smaller scale.
    const double h = area.height() * std::clamp(value / m_maxY, 0.0, 1.0);
    return {centre - w / 2, area.bottom() - h, w, h};
}

int ReportDayChart::barAt(const QPoint& point) const
{
    const QRectF area = plotArea();
    const int n = int(m_days.size());
    // The band of day labels counts as part of the bars above it.
    if (n == 0 || !area.adjusted(0, 0, 0, rdc::kBottomBand).contains(point))
        return -1;
    const double slot = area.width() / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double offset = rtl ? area.right() - point.x() : point.x() - area.left();
    // The whole slot answers for its bar, including the gap and the empty space above. A point
    // exactly on the far edge would give n, one past the last bar, and yields -1.
    const int index = int(offset / slot);
    return index >= 0 && index < n ? index : -1;
}

void ReportDayChart::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QFont small = font();
    small.setPointSize(11);
    p.setFont(small);

    // Grid every maxY / 4, with the scale's labels at the same heights (both ends included).
    for (int i = 0; i <= 4; ++i) {
        // Labels are rounded but the lines are not: a scale of 10 reads 0, 3, 5, 8, 10 with lines
        // at 0, 2.5, 5, 7.5 and 10.
        const double value = m_maxY * i / 4.0;
        const double y = area.bottom() - area.height() * i / 4.0;
        p.setPen(QPen(AppColors::withOpacity(AppColors::divider, 0.3), 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(AppColors::mutedText);
        const QRectF label = rtl ? QRectF(area.right() + 4, y - 8, rdc::kLeftBand - 4, 16)
                                 : QRectF(area.left() - rdc::kLeftBand, y - 8, rdc::kLeftBand - 4, 16);
        p.drawText(label, (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                   QString::number(std::lround(value)));
    }

    const int n = int(m_days.size());
    const int step = labelStep(n);
    for (int i = 0; i < n; ++i) {
        const double from = m_from.value(i, 0.0);
        // The same blend as in setBars, so a change that interrupts another continues without a
        // jump.
        const QRectF bar = barRectAt(i, from + (m_values.value(i) - from) * m_progress);
        if (bar.height() > 0) {
            QPainterPath path;
            // The radius never exceeds the height or half the width: a bar 2 pixels high gets a
            // radius of 2, and the curves stay above the baseline.
            const double r = std::min(4.0, std::min(bar.width() / 2, bar.height()));
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            p.fillPath(path, AppColors::primary);
        }
        if (i % step == 0) {
            p.setPen(AppColors::mutedText);
            // As tall as the font's line: the Arabic fonts' lines are taller than the Latin ones.
            const QRectF label(bar.center().x() - 30, area.bottom() + 6, 60, p.fontMetrics().height());
            p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                       utils::showStoredDayMonth(m_days.at(i)));
        }
    }
}

bool ReportDayChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Shows the final count even while the bar is still growing.
        const int index = barAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), QString::number(m_values.value(index)), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace widgets::reports
