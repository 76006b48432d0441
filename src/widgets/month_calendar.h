#pragma once

#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// A month page in the catalogue's words: the month as "MM/yyyy" between paging arrows that stop at the
// limits, the weekday names of the interface language with the clinic's week (Saturday first), and Western
// digits in every language. The toolkit's own navigation bar and weekday row would speak its locale instead.
// A caller that paints days itself passes its own calendar widget, which this takes over.
class MonthCalendar : public QWidget {
    Q_OBJECT
public:
    MonthCalendar(const l10n::AppStrings& strings, QDate first, QDate last, QDate start, QWidget* parent = nullptr,
                  QCalendarWidget* calendar = nullptr);

    QCalendarWidget* calendar() const { return m_calendar; }
    QLabel* monthLabel() const { return m_month; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QStringList weekdayHeader() const;
    // The weekday heads, one over each column of days, in the order of the calendar's columns.
    const QList<QLabel*>& weekdayLabels() const { return m_weekdays; }

    // Shows the month of that year (the calendar's page and the title).
    void showPage(int year, int month);

signals:
    void pageShown(int year, int month);

private:
    QCalendarWidget* m_calendar;
    QLabel* m_month;
    QToolButton* m_previous;
    QToolButton* m_next;
    QList<QLabel*> m_weekdays;
};

} // namespace widgets
