/*
 * Shows a month of bookings beside the chosen day's list and keeps both current. A month load
 * fills the per-day bookings and then runs a day load, which fills the cards; both draw through
 * showPanel from shared state. Each kind of load numbers its runs, and an answer from a superseded
 * run is dropped. Turning a page or choosing a day loads again and renews the followed ranges,
 * while a followed change starts a quiet reload. A new booking or a cancellation reloads the
 * focused month.
 */
#include "screens/appointments/calendar_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "services/appointments/booking_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "widgets/appointments/booking_card.h"
#include "widgets/appointments/booking_dialog.h"
#include "widgets/appointments/booking_month_view.h"
#include "widgets/card_list_view.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/month_calendar.h"
#include "widgets/owned_dialog.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace screens {

namespace calendar_screen_detail {

// Reach of the calendar on either side of today, measured afresh each time buildUi runs.
constexpr int kDaysEachWay = 365;


// The style rule names the object because QLabel is a QFrame too: a bare QFrame rule would also
// paint the labels inside the card.
QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("calendarCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#calendarCard { background: white; border-radius: 16px; }"));
    return frame;
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace calendar_screen_detail

namespace csd = calendar_screen_detail;

// The chosen day is copied from the focused one, so m_focusedDay has to be declared before
// m_selectedDay in the class.
CalendarScreen::CalendarScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                               QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_database(std::move(database)),
      m_focusedDay(utils::Clock::now().date()), m_selectedDay(m_focusedDay)
{
    setObjectName(QStringLiteral("calendarScreen"));
    buildUi();
    // A new language builds the page again around the same month, day and bookings.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] {
        buildUi();
        showPanel();
    });
    // The widgets must exist by now, since loadMonth draws the loading state before its first
    // wait. The task is not awaited here; the coroutine runs on by itself and guards against the
    // page going away.
    loadMonth(m_focusedDay);
    // Bookings made or cancelled in any window or computer show without Refresh.
    m_follower = new services::ChangeFollower(this);
    // Quiet, so the cards on show stay up until the new answer replaces them.
    connect(m_follower, &services::ChangeFollower::changed, this, [this] { loadMonth(m_focusedDay, true); });
    followShown();
}

// Replaces the followed ranges with the focused month and the chosen day. The day is followed
// separately because turning a page does not move it, so it can lie outside the month on show.
void CalendarScreen::followShown()
{
    const QDate first(m_focusedDay.year(), m_focusedDay.month(), 1);
    const services::BookingService bookings(m_database);
    m_follower->clear();
    m_follower->follow(bookings.bookingChangesBetween(utils::storedDay(first),
                                                      utils::storedDay(first.addMonths(1).addDays(-1))));
    const QString chosen = utils::storedDay(m_selectedDay);
    m_follower->follow(bookings.bookingChangesBetween(chosen, chosen));
}

void CalendarScreen::buildUi()
{
    const l10n::AppStrings& s = m_locale.strings();
    delete m_ui;
    // A widget takes no second layout while it has one, so the old layout must go before the new
    // one is made.
    delete layout();
    setLayoutDirection(s.direction());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_ui = new QWidget(this);
    outer->addWidget(m_ui);
    auto* column = new QVBoxLayout(m_ui);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(16);

    auto* titleBar = new QHBoxLayout;
    auto* title = new QLabel(s.calendar(), m_ui);
    title->setProperty("textStyle", QStringLiteral("headline"));
    titleBar->addWidget(title, 1);
    // The old buttons were deleted with m_ui. Null tells placeLayout that there is no button to
    // place, as for a user who is not a doctor.
    m_titleNew = nullptr;
    m_floatingNew = nullptr;
    if (m_user.isDoctor()) {
        m_titleNew = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 18),
                                     s.newBooking(), m_ui);
        m_titleNew->setObjectName(QStringLiteral("newBookingButton"));
        connect(m_titleNew, &QPushButton::clicked, this, [this] { newBooking(); });
        titleBar->addWidget(m_titleNew);
        // This button is in no layout: placeLayout positions it by hand and shows either it or the
        // title button, depending on the width.
        m_floatingNew = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 20),
                                        s.newBooking(), m_ui);
        m_floatingNew->setObjectName(QStringLiteral("floatingNewBooking"));
        m_floatingNew->setStyleSheet(QStringLiteral("QPushButton { border-radius: 24px; padding: 12px 20px; }"));
        connect(m_floatingNew, &QPushButton::clicked, this, [this] { newBooking(); });
    }
    column->addLayout(titleBar);

    // Stacked on a small window, the month and the day's bookings scroll together rather than squeeze.
    auto* bodyScroll = new QScrollArea(m_ui);
    bodyScroll->setObjectName(QStringLiteral("calendarBodyScroll"));
    bodyScroll->setWidgetResizable(true);
    bodyScroll->setFrameShape(QFrame::NoFrame);
    bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyScroll->viewport()->setAutoFillBackground(false);
    auto* bodyHost = new QWidget(bodyScroll);
    m_body = new QBoxLayout(QBoxLayout::LeftToRight, bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(16);
    column->addWidget(bodyScroll, 1);

    auto* calendarCard = csd::card(bodyHost);
    auto* calendarColumn = new QVBoxLayout(calendarCard);
    calendarColumn->setContentsMargins(16, 16, 16, 16);
    const QDate today = utils::Clock::now().date();
    m_month = new widgets::BookingMonthView;
    m_pages = new widgets::MonthCalendar(s, today.addDays(-csd::kDaysEachWay), today.addDays(csd::kDaysEachWay),
                                         m_selectedDay, calendarCard, m_month);
    m_month->setChosenDay(m_selectedDay);
    // The page is restored before pageShown is connected, so building the widgets does not itself
    // start a load through showMonthPage.
    m_pages->showPage(m_focusedDay.year(), m_focusedDay.month());
    calendarColumn->addWidget(m_pages);
    connect(m_month, &QCalendarWidget::clicked, this, &CalendarScreen::selectDay);
    connect(m_pages, &widgets::MonthCalendar::pageShown, this, &CalendarScreen::showMonthPage);

    auto* panel = csd::card(bodyHost);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(16, 16, 16, 16);
    panelColumn->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* listIcon = new QLabel(panel);
    listIcon->setPixmap(widgets::IconProvider::icon(QStringLiteral("list"), AppColors::primary, 20).pixmap(20, 20));
    header->addWidget(listIcon);
    auto* heading = new QLabel(s.bookings(), panel);
    QFont hf = heading->font();
    hf.setPixelSize(18);
    hf.setBold(true);
    heading->setFont(hf);
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::primary.name(QColor::HexArgb)));
    header->addWidget(heading, 1);
    panelColumn->addLayout(header);

    m_panelStack = new widgets::CardListView(s, s.noBookings(), QString(), panel);
    m_panelStack->emptyNote()->setObjectName(QStringLiteral("noBookings"));
    connect(m_panelStack, &widgets::CardListView::retryRequested, this, [this] { loadMonth(m_focusedDay); });
    // Under the month on a small window the list scrolls in what is left, however tall its failure view is.
    m_panelStack->setMinimumHeight(120);
    panelColumn->addWidget(m_panelStack, 1);

    // The order matters: placeLayout sets the stretch by index, 0 for the calendar and 1 for the
    // panel.
    m_body->addWidget(calendarCard, 2);
    m_body->addWidget(panel, 1);
    bodyScroll->setWidget(bodyHost);
    bodyHost->setAutoFillBackground(false);
    // A rebuild for a new language need not bring a resize event, so the new widgets are arranged
    // here.
    placeLayout();
    if (m_floatingNew)
        m_floatingNew->raise();
}

void CalendarScreen::placeLayout()
{
    if (!m_body)
        return;
    const bool wide = width() >= kWideFrom;
    m_body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the calendar takes two thirds; stacked, the panel fills what the month leaves.
    m_body->setStretch(0, wide ? 2 : 0);
    m_body->setStretch(1, 1);
    if (m_titleNew)
        m_titleNew->setVisible(wide);
    if (m_floatingNew) {
        m_floatingNew->setVisible(!wide);
        m_floatingNew->adjustSize();
        // Keeps 24 pixels from the trailing edge, using the size adjustSize has just set. On a
        // page 500 wide, a button 140 wide starts at 500 - 140 - 24 = 336; right to left, it
        // starts at 24.
        const int x = layoutDirection() == Qt::RightToLeft ? 24 : width() - m_floatingNew->width() - 24;
        m_floatingNew->move(x, height() - m_floatingNew->height() - 24);
        m_floatingNew->raise();
    }
}

void CalendarScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLayout();
}

// Draws what the state holds and reads nothing itself. The counts and the chosen day are updated
// in every state; after that loading wins over failure, and failure over the cards.
void CalendarScreen::showPanel()
{
    if (!m_panelStack)
        return;
    QHash<QDate, int> counts;
    for (auto it = m_events.cbegin(); it != m_events.cend(); ++it)
        counts.insert(it.key(), int(it.value().size()));
    m_month->setBookingCounts(counts);
    m_month->setChosenDay(m_selectedDay);
    if (m_loading) {
        m_panelStack->showLoading();
        return;
    }
    if (m_failed) {
        m_panelStack->showFailed();
        return;
    }
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> cards;
    cards.reserve(m_selectedEvents.size());
    for (const models::Booking& booking : std::as_const(m_selectedEvents)) {
        auto* card = new widgets::BookingCard(booking, m_user.isDoctor(), s, m_panelStack->cardsHost());
        connect(card, &widgets::BookingCard::cancelRequested, this,
                [this](const models::Booking& b) { cancelBooking(b); });
        cards << card;
    }
    m_panelStack->showCards(cards);
}

// Moves the focus to the first of the new month but leaves the chosen day alone, so the panel goes
// on listing that day. A page of the month already in focus causes no reload.
void CalendarScreen::showMonthPage(int year, int month)
{
    const QDate first(year, month, 1);
    if (first.year() == m_focusedDay.year() && first.month() == m_focusedDay.month())
        return;
    m_focusedDay = first;
    loadMonth(m_focusedDay);
    followShown();
}

void CalendarScreen::selectDay(QDate day)
{
    if (day == m_selectedDay)
        return;
    m_selectedDay = day;
    m_month->setChosenDay(day);
    // Only the day is read; the month's counts still come from m_events.
    loadDay(day);
    followShown();
}

// Reads and groups the month, then leaves the rest to loadDay, which ends the loading state after
// a successful read. A quiet run skips the loading view unless the last load failed. The page may
// be destroyed during a wait, so afterwards members are reached only through self.
QCoro::Task<void> CalendarScreen::loadMonth(QDate day, bool quiet)
{
    // If runs 4 and 5 overlap, the counter reads 5 when the answer to 4 arrives, so that answer is
    // dropped whichever comes first.
    const int generation = ++m_monthGeneration;
    const QPointer<CalendarScreen> self(this);
    if (!quiet || m_failed) {
        m_loading = true;
        m_failed = false;
        showPanel();
    }
    const QDate first(day.year(), day.month(), 1);
    const QString from = utils::storedDay(first);
    // Steps to the next month's first day and back one: for February, 1 March less a day gives the
    // 28th or 29th.
    const QString to = utils::storedDay(first.addMonths(1).addDays(-1));
    const services::BookingService bookings(m_database);
    QList<models::Booking> month;
    // Carries the outcome past the check below, so a superseded run that fails cannot put its
    // failure over a newer one.
    bool read = false;
    try {
        month = co_await bookings.getBookingsForDateRange(from, to);
        read = true;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[calendar_screen] month load failed: ") + csd::errorText(error);
    }
    // An answer for a month the user has already left is dropped.
    if (!self || generation != self->m_monthGeneration)
        co_return;
    if (!read) {
        self->m_loading = false;
        self->m_failed = true;
        self->showPanel();
        co_return;
    }
    QHash<QDate, QList<models::Booking>> events;
    // The same filters as in loadDay, so a day's count and its cards follow one rule.
    const QList<models::Booking> shown
        = services::BookingService::visibleTo(services::BookingService::withoutFollowUps(month), self->m_user);
    for (const models::Booking& b : shown) {
        const QDate d = QDate::fromString(b.date, QStringLiteral("yyyy-MM-dd"));
        // A date that does not parse is left out of the counts instead of being gathered under an
        // invalid key.
        if (d.isValid())
            events[d].append(b);
    }
    self->m_events = events;
    // Taken after the wait, so a day chosen meanwhile is the one loaded. The new counts appear
    // when loadDay next calls showPanel.
    const QDate selected = self->m_selectedDay;
    co_await self->loadDay(selected, quiet);
}

// Reads one day's bookings for the cards. Its own counter lets a newer day overtake an older one
// without discarding a month load still under way.
QCoro::Task<void> CalendarScreen::loadDay(QDate day, bool quiet)
{
    const int generation = ++m_dayGeneration;
    const QPointer<CalendarScreen> self(this);
    // An earlier failure may still be set here; showPanel tests loading first, so the loading view
    // shows all the same.
    if (!quiet || m_failed) {
        m_loading = true;
        showPanel();
    }
    const QString key = utils::storedDay(day);
    const services::BookingService bookings(m_database);
    QList<models::Booking> list;
    bool read = false;
    try {
        list = co_await bookings.getBookingsForDate(key);
        read = true;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[calendar_screen] day load failed: ") + csd::errorText(error);
    }
    if (!self || generation != self->m_dayGeneration)
        co_return;
    self->m_loading = false;
    // A quiet read that fails also brings up the failure view. The previous list is kept in
    // m_selectedEvents but not drawn.
    self->m_failed = !read;
    if (read)
        self->m_selectedEvents
            = services::BookingService::visibleTo(services::BookingService::withoutFollowUps(list), self->m_user);
    self->showPanel();
}

QCoro::Task<void> CalendarScreen::newBooking()
{
    if (!m_user.isDoctor())
        co_return;
    const QPointer<CalendarScreen> self(this);
    const bool added = widgets::ownedDialogAccepted(
        new widgets::BookingDialog(m_database, m_user, m_selectedDay, m_locale.strings(), this));
    // The page may be gone when the dialog returns, so self is tested before anything else is
    // read.
    if (!self || !added)
        co_return;
    const QDate focused = self->m_focusedDay;
    co_await self->loadMonth(focused);
}

// Takes the booking by value, because a reload can replace the card that sent it while the
// question is open or the cancellation is awaited.
QCoro::Task<void> CalendarScreen::cancelBooking(models::Booking booking)
{
    const l10n::AppStrings& s = m_locale.strings();
    const QPointer<CalendarScreen> self(this);
    if (!widgets::ConfirmDialog::ask(this, s.cancelBooking(), s.confirm(), s.no(), s.yes(), s.direction(),
                                     widgets::ConfirmDialog::Style::Destructive)
        || !self)
        co_return;
    const services::BookingService bookings(m_database);
    const QString id = booking.id;
    try {
        co_await bookings.cancelBooking(id);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[calendar_screen] cancel failed: ") + csd::errorText(error);
        // std::current_exception gives the error only inside the handler, so the message is made
        // here. If the page is gone the failure is just logged; otherwise the cards stay as they
        // are, as no reload follows.
        if (self)
            widgets::MessageBar::showError(
                self, services::failureMessage(std::current_exception(), self->m_locale.strings()));
        co_return;
    }
    if (!self)
        co_return;
    const QDate focused = self->m_focusedDay;
    co_await self->loadMonth(focused);
}

} // namespace screens
