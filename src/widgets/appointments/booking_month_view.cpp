#include "widgets/appointments/booking_month_view.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "utils/clock.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace widgets {

namespace booking_month_detail {

// How far the mouse must travel sideways before a drag turns the month rather than picking a day.
constexpr int kSwipeDistance = 60;
constexpr int kDotDiameter = 5;
constexpr int kDotGap = 3;
constexpr int kMostCircle = 36;

} // namespace booking_month_detail

BookingMonthView::BookingMonthView(QWidget* parent) : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("bookingMonthView"));
    // Six weeks of days with room for a number and its dots, and no more: the page must also fit a small
    // window, stacked above the day's bookings (the toolkit's own hint is far wider with the theme's padding).
    setMinimumSize(7 * 36, 6 * 40);
    if (auto* view = findChild<QAbstractItemView*>())
        view->viewport()->installEventFilter(this);
}

void BookingMonthView::setBookingCounts(QHash<QDate, int> counts)
{
    m_counts = std::move(counts);
    updateCells();
}

int BookingMonthView::dotsOn(QDate day) const
{
    return std::min(kMostDots, m_counts.value(day));
}

void BookingMonthView::setChosenDay(QDate day)
{
    m_chosen = day;
    updateCells();
}

void BookingMonthView::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    namespace bmd = booking_month_detail;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, palette().base());
    const bool inMonth = date.month() == monthShown();
    const bool inRange = date >= minimumDate() && date <= maximumDate();
    const bool chosen = date == m_chosen;
    const bool today = date == utils::Clock::now().date();
    const int diameter = std::clamp(std::min(rect.width(), rect.height()) - 14, 0, bmd::kMostCircle);
    // The day's number and its dots sit together in the middle of the cell, whatever the cell's height.
    const int top = rect.top() + std::max(2, (rect.height() - diameter - bmd::kDotDiameter - 4) / 2);
    const QRect circle(rect.center().x() - diameter / 2, top, diameter, diameter);
    QColor ink = AppColors::onSurface;
    if (chosen || today) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(chosen ? AppColors::primary : AppColors::secondary);
        painter->drawEllipse(circle);
        ink = chosen ? AppColors::onPrimary : AppColors::onSecondary;
    } else if (!inMonth || !inRange) {
        ink = AppColors::withOpacity(AppColors::onSurface, 0.35);
    }
    painter->setPen(ink);
    painter->drawText(circle, Qt::AlignCenter, QString::number(date.day()));
    const int dots = dotsOn(date);
    if (dots > 0) {
        const int width = dots * bmd::kDotDiameter + (dots - 1) * bmd::kDotGap;
        int x = rect.center().x() - width / 2;
        const int y = std::min(rect.bottom() - bmd::kDotDiameter - 1, circle.bottom() + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(theme::AppTheme::kErrorColor));
        for (int i = 0; i < dots; ++i, x += bmd::kDotDiameter + bmd::kDotGap)
            painter->drawEllipse(QRect(x, y, bmd::kDotDiameter, bmd::kDotDiameter));
    }
    painter->restore();
}

bool BookingMonthView::eventFilter(QObject* watched, QEvent* event)
{
    namespace bmd = booking_month_detail;
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressX = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    } else if (event->type() == QEvent::MouseButtonRelease && m_pressX >= 0) {
        const int travelled = static_cast<QMouseEvent*>(event)->position().toPoint().x() - m_pressX;
        m_pressX = -1;
        if (std::abs(travelled) >= bmd::kSwipeDistance) {
            // Dragging the page towards the reading end brings the next month, as turning a page does.
            const bool towardsStart = layoutDirection() == Qt::RightToLeft ? travelled > 0 : travelled < 0;
            if (towardsStart)
                showNextMonth();
            else
                showPreviousMonth();
            return true;
        }
    }
    return QCalendarWidget::eventFilter(watched, event);
}

} // namespace widgets
