#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QHash>

namespace widgets {

// The calendar page of the bookings screen: up to four red dots under a day, one per booking; today in a
// circle of the palette's secondary colour, the chosen day in one of its primary colour. A horizontal drag
// across the days turns the month, as the arrows do.
class BookingMonthView : public QCalendarWidget {
    Q_OBJECT
public:
    static constexpr int kMostDots = 4;

    explicit BookingMonthView(QWidget* parent = nullptr);

    void setBookingCounts(QHash<QDate, int> counts);
    int dotsOn(QDate day) const;
    // The day drawn in the primary circle; the toolkit's own selection follows clicks, this follows the screen.
    void setChosenDay(QDate day);
    QDate chosenDay() const { return m_chosen; }

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QDate, int> m_counts;
    QDate m_chosen;
    int m_pressX = -1;
};

} // namespace widgets
