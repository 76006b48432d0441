#pragma once

#include "models/app_user.h"
#include "models/booking.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace l10n {
class LocaleProvider;
}

namespace services {
class ChangeFollower;
}

namespace widgets {
class BookingMonthView;
class CardListView;
class MonthCalendar;
}

namespace screens {

// The clinic's month of calendar bookings: a dot per booking under each day, the chosen day's bookings as
// cards beside the month (below it under 800 pixels). Doctors add bookings and cancel scheduled ones;
// follow-ups belong to the recall list and never show here.
class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 800;

    CalendarScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                   QWidget* parent = nullptr);

    QDate selectedDay() const { return m_selectedDay; }
    QDate focusedDay() const { return m_focusedDay; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    const QHash<QDate, QList<models::Booking>>& events() const { return m_events; }
    const QList<models::Booking>& selectedEvents() const { return m_selectedEvents; }
    widgets::BookingMonthView* monthView() const { return m_month; }
    widgets::MonthCalendar* monthPages() const { return m_pages; }
    QPushButton* titleBarNewBooking() const { return m_titleNew; }
    QPushButton* floatingNewBooking() const { return m_floatingNew; }

    // The flows behind the screen's buttons, awaitable for tests. quiet: read again after a write made
    // elsewhere, the bookings shown staying until the answer replaces them.
    QCoro::Task<void> loadMonth(QDate day, bool quiet = false);
    QCoro::Task<void> loadDay(QDate day, bool quiet = false);
    void selectDay(QDate day);
    QCoro::Task<void> newBooking();
    QCoro::Task<void> cancelBooking(models::Booking booking);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void placeLayout();
    void showPanel();
    void showMonthPage(int year, int month);
    // Follows the bookings of the month shown and of the chosen day.
    void followShown();

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    QDate m_focusedDay;
    QDate m_selectedDay;
    QHash<QDate, QList<models::Booking>> m_events;
    QList<models::Booking> m_selectedEvents;
    bool m_loading = false;
    bool m_failed = false;
    int m_monthGeneration = 0;
    int m_dayGeneration = 0;
    services::ChangeFollower* m_follower = nullptr;

    QWidget* m_ui = nullptr;
    QBoxLayout* m_body = nullptr;
    widgets::MonthCalendar* m_pages = nullptr;
    widgets::BookingMonthView* m_month = nullptr;
    widgets::CardListView* m_panelStack = nullptr;
    QPushButton* m_titleNew = nullptr;
    QPushButton* m_floatingNew = nullptr;
};

} // namespace screens
