/*
 * Runs the real calendar screen on a test clinic whose clock stands at 10:00 on 10 March 2026, and
 * checks its cards, month dots, buttons and what gets stored. A case usually signs in a user,
 * writes bookings through the clinic, opens the screen, waits for it to load and then reads the
 * widgets. Where a dialog is expected, its handler is registered before the call that opens it, as
 * that call is awaited. Cards come and go with reloads, so they are looked up again after a
 * change.
 */
#include "appointments_clinic.h"
#include "screens/appointments/calendar_screen.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/appointments/booking_card.h"
#include "widgets/appointments/booking_dialog.h"
#include "widgets/appointments/booking_month_view.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/load_failed_view.h"
#include "widgets/month_calendar.h"
#include "widgets/text_field.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace ts = testing_support;

class CalendarScreenTest : public QObject {
    Q_OBJECT

    ts::AppointmentsClinic m_clinic;
    // The cases write their days as literal texts, such as "2026-03-10", which have to stay in
    // step with this date.
    const QDate m_today{2026, 3, 10};

    // Opens at a width that selects the layout: 1200 is wide, 700 is narrow. When loading takes
    // longer than ten seconds it just warns and still returns the screen, so the failure shows in
    // the caller's checks; QVERIFY cannot be used in a function that returns a value.
    std::unique_ptr<screens::CalendarScreen> openScreen(const models::AppUser& user, int width = 1200)
    {
        auto screen = std::make_unique<screens::CalendarScreen>(user, *m_clinic.locale, m_clinic.db);
        screen->resize(width, 760);
        screen->show();
        if (!QTest::qWaitFor([&screen] { return !screen->isLoading(); }, 10000))
            qWarning("the screen never finished loading");
        return screen;
    }

    static QList<widgets::BookingCard*> cards(const QWidget* screen)
    {
        return screen->findChildren<widgets::BookingCard*>();
    }

private slots:
    void init()
    {
        m_clinic.open();
        ts::AppointmentsClinic::setNow(QDateTime(m_today, QTime(10, 0)));
    }
    void cleanup()
    {
        // The clock is shared by the process; an empty function ends the fixed time so that it
        // does not reach later tests.
        utils::Clock::setForTesting({});
        m_clinic.close();
    }

    // Who sees which bookings and buttons: the dental edition narrows a doctor who is not an administrator
    // to their own bookings; only doctors add and cancel.
    void scope_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("cardsToday");
        QTest::addColumn<bool>("mayAdd");
        QTest::newRow("receptionist") << true << "receptionist" << 3 << false;
        QTest::newRow("dental doctor") << true << "doctor" << 1 << true;
        QTest::newRow("dental administrator") << true << "admin" << 3 << true;
        QTest::newRow("medical doctor") << false << "doctor" << 3 << true;
    }
    void scope()
    {
        QFETCH(bool, dental);
        QFETCH(QString, role);
        QFETCH(int, cardsToday);
        QFETCH(bool, mayAdd);
        // init() has already opened a medical clinic; this opens the one with the row's edition in
        // its place.
        m_clinic.open(dental ? AppVertical::dental : AppVertical::medical);
        const models::AppUser user = m_clinic.signIn(role);
        const QString other = m_clinic.addColleague(QStringLiteral("doctor"), QStringLiteral("Dr Other"));
        // On 10 March there are three bookings, one of the user's own and two of the colleague's,
        // one of those cancelled. Whoever sees the whole clinic gets 3 cards, the narrowed dental
        // doctor 1. The follow-up on that day adds no card in either case. The booking on the 20th
        // is there for the month dots.
        m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("09:00"), user.id);
        m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("10:00"), other);
        m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("11:00"), other,
                            models::BookingStatus::cancelled);
        m_clinic.putBooking(QStringLiteral("2026-03-20"), QStringLiteral("11:00"), other);
        m_clinic.putFollowUp(QStringLiteral("2026-03-10"), user.id, QStringLiteral("Layla"), QString());
        auto screen = openScreen(user);
        QCOMPARE(cards(screen.get()).size(), cardsToday);
        // A single card marks the narrowed row: the colleague's booking must be missing from the
        // month as well as from the day's list.
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 3, 20)), cardsToday == 1 ? 0 : 1);
        // The button may be absent or merely hidden for someone who may not add; both count as not
        // offered.
        QCOMPARE(screen->titleBarNewBooking() != nullptr && screen->titleBarNewBooking()->isVisible(), mayAdd);
        // Three cards include the cancelled one, so 2 cancel buttons are expected; the dental
        // doctor's single card gives min(1, 2) = 1, and the receptionist gets none.
        int cancels = 0;
        for (widgets::BookingCard* card : cards(screen.get()))
            cancels += card->cancelButton() ? 1 : 0;
        // The cancelled booking offers no cancel, whoever looks.
        QCOMPARE(cancels, mayAdd ? std::min(cardsToday, 2) : 0);
    }

    void monthDotsCountEveryStatusUpToFourAndNoFollowUps()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        // Five bookings on one day go past the limit of four dots. Their times, 01:00 to 05:00,
        // follow the order of this list, which is the order the cards' chips are compared in
        // later.
        const QStringList statuses{"scheduled", "completed", "cancelled", "no_show", "scheduled"};
        for (int i = 0; i < statuses.size(); ++i)
            m_clinic.putBooking(QStringLiteral("2026-03-12"), QStringLiteral("0%1:00").arg(i + 1), user.id, statuses[i]);
        m_clinic.putBooking(QStringLiteral("2026-03-13"), QStringLiteral("09:00"), user.id, QStringLiteral("no_show"));
        m_clinic.putFollowUp(QStringLiteral("2026-03-14"), user.id, QStringLiteral("Layla"), QString());
        m_clinic.putBooking(QStringLiteral("2026-04-02"), QStringLiteral("09:00"), user.id);
        auto screen = openScreen(user);
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 3, 12)), 4);
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 3, 13)), 1);
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 3, 14)), 0);
        // April is not the month shown, so its booking has not been counted yet; paging to April
        // below brings the dot.
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 4, 2)), 0);
        // The chosen day is still today, the 10th, and this case puts nothing on it.
        QVERIFY(screen->findChild<QLabel*>(QStringLiteral("noBookings"))->isVisible());

        screen->selectDay(QDate(2026, 3, 12));
        QTRY_COMPARE(cards(screen.get()).size(), 5);
        QStringList chips;
        for (widgets::BookingCard* card : cards(screen.get()))
            chips << card->findChild<QLabel*>(QStringLiteral("bookingStatusChip"))->text();
        QCOMPARE(chips, (QStringList{"SCHEDULED", "COMPLETED", "CANCELLED", "NO SHOW", "SCHEDULED"}));

        // In the other languages the chip reads the status in the language's words, not the stored English.
        m_clinic.locale->setLocale(QStringLiteral("ar"));
        const QStringList arabic{"تم الحجز", "مكتمل", "ملغى", "لم يحضر"};
        // Cards are built here without the screen, one for each distinct status; the fifth entry
        // repeats the first.
        for (int i = 0; i < 4; ++i) {
            models::Booking booking;
            booking.status = statuses[i];
            widgets::BookingCard card(booking, false, m_clinic.locale->strings());
            QCOMPARE(card.findChild<QLabel*>(QStringLiteral("bookingStatusChip"))->text(), arabic[i]);
        }
        m_clinic.locale->setLocale(QStringLiteral("en"));

        // The next month loads its own dots; the listed day stays the chosen one.
        screen->monthPages()->showPage(2026, 4);
        QTRY_COMPARE(screen->monthView()->dotsOn(QDate(2026, 4, 2)), 1);
        QCOMPARE(screen->selectedDay(), QDate(2026, 3, 12));
        QTRY_COMPARE(cards(screen.get()).size(), 5);
    }

    // A blank duration is stored as no value, not as zero, and blanks around a number are ignored.
    // Times are stored as zero-padded 24-hour text, so 9:05 becomes "09:05".
    void newBookingStoresWhatWasTyped_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<std::optional<qint64>>("storedDuration");
        QTest::addColumn<QString>("storedTime");
        QTest::newRow("no duration") << "  " << QTime(9, 5) << std::optional<qint64>() << "09:05";
        QTest::newRow("afternoon") << " 45 " << QTime(14, 30) << std::optional<qint64>(45) << "14:30";
    }
    void newBookingStoresWhatWasTyped()
    {
        QFETCH(QString, duration);
        QFETCH(QTime, time);
        QFETCH(std::optional<qint64>, storedDuration);
        QFETCH(QString, storedTime);
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        auto screen = openScreen(user);
        screen->selectDay(QDate(2026, 3, 5)); // a past day books that day
        QTRY_VERIFY(!screen->isLoading());
        // Runs once the dialog is up, while newBooking() is still being awaited below, so the
        // captured locals are alive. It first tries a refused input and then saves the row's
        // values in the same dialog.
        ts::onNextDialog<widgets::BookingDialog>([&](widgets::BookingDialog* d) {
            QCOMPARE(d->day(), QDate(2026, 3, 5));
            // Without a title there is nothing to save; the button is on again further down, when
            // a title and an acceptable duration are in.
            QVERIFY(!d->saveButton()->isEnabled());
            d->titleField()->setText(QStringLiteral("  Implant review  "));
            // Letters for a duration are refused, saying so under the field; nothing is stored.
            d->durationField()->setText(QStringLiteral("half an hour"));
            d->saveButton()->click();
            QVERIFY(d->isVisible());
            QVERIFY(d->durationField()->hasError());
            d->durationField()->setText(duration);
            d->setTime(time);
            QVERIFY(d->saveButton()->isEnabled());
            d->saveButton()->click();
        });
        ts::waitFor(screen->newBooking());
        QTRY_COMPARE(cards(screen.get()).size(), 1);
        // Taken from the reloaded card, not from the dialog, so the values have been through the
        // store. The title comes back without the blanks typed around it.
        const models::Booking stored = cards(screen.get()).first()->booking();
        QCOMPARE(stored.title, QStringLiteral("Implant review"));
        QCOMPARE(stored.durationMinutes, storedDuration);
        QCOMPARE(stored.timeSlot, storedTime);
        QCOMPARE(stored.date, QStringLiteral("2026-03-05"));
        QCOMPARE(stored.doctorId, user.id);
        QCOMPARE(screen->monthView()->dotsOn(QDate(2026, 3, 5)), 1);
    }

    // The calendar is torn down (a page switch, a sign-out) while its booking dialog is open.
    void screenDeletedWhileBookingIsOpen()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        std::unique_ptr<screens::CalendarScreen> screen = openScreen(user);
        bool opened = false;
        // The screen is captured by reference so that the reset empties the test's own pointer,
        // which the last check looks at.
        ts::onNextDialog<widgets::BookingDialog>([&opened, &screen](widgets::BookingDialog*) {
            opened = true;
            // Deferred to the event loop, so the screen is destroyed while its dialog is open and
            // not in the middle of the handler's own call.
            QTimer::singleShot(0, [&screen] { screen.reset(); });
        });
        // The awaited operation has to come to an end even though the screen that started it is
        // gone.
        ts::waitFor(screen->newBooking());
        QVERIFY(opened);
        QVERIFY(!screen);
    }

    void cancelAsksThenKeepsTheBookingRedOnItsDay()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        const QString id = m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("09:00"), user.id);
        auto screen = openScreen(user);
        QCOMPARE(cards(screen.get()).size(), 1);

        // Declining the question must leave the stored status alone. The booking is read from the
        // database, so the check does not depend on what the screen shows.
        ts::onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->reject(); });
        ts::waitFor(screen->cancelBooking(cards(screen.get()).first()->booking()));
        QCOMPARE(m_clinic.booking(id).status, models::BookingStatus::scheduled);

        ts::onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->accept(); });
        ts::waitFor(screen->cancelBooking(cards(screen.get()).first()->booking()));
        QCOMPARE(m_clinic.booking(id).status, models::BookingStatus::cancelled);
        // Cancelling changes the status and deletes nothing: the card stays on its day, loses its
        // cancel button and turns to the cancelled colour, and the day keeps its dot.
        QTRY_COMPARE(cards(screen.get()).size(), 1);
        widgets::BookingCard* card = cards(screen.get()).first();
        QVERIFY(!card->cancelButton());
        QCOMPARE(widgets::BookingCard::statusColor(card->booking().status), QColor::fromRgba(0xFF9C1C1C));
        QCOMPARE(screen->monthView()->dotsOn(m_today), 1);
    }

    // A read that fails shows the failure with a retry, never "no bookings".
    void failedLoadShowsRetry()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        // The handle is kept while the app behind it is deleted, so the reads of the screen built
        // on it fail.
        const cloud::Database gone = m_clinic.db;
        cloud::CloudApp::deleteAllApps();
        screens::CalendarScreen screen(user, *m_clinic.locale, gone);
        screen.resize(1000, 700);
        screen.show();
        QTRY_VERIFY(screen.loadFailed());
        QVERIFY(screen.findChild<widgets::LoadFailedView*>()->isVisible());
        // An empty list and a failed read must not look alike, or a booked day could pass for a
        // free one.
        QVERIFY(!screen.findChild<QLabel*>(QStringLiteral("noBookings"))->isVisible());
    }

    // Both buttons exist in either layout and trade visibility with the width. The checks follow
    // the resize directly, so the swap has to happen during the resize itself.
    void narrowScreenStacksAndFloatsTheAddButton()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        auto screen = openScreen(user, 700);
        QVERIFY(!screen->titleBarNewBooking()->isVisible());
        QVERIFY(screen->floatingNewBooking()->isVisible());
        screen->resize(1000, 700);
        QVERIFY(screen->titleBarNewBooking()->isVisible());
        QVERIFY(!screen->floatingNewBooking()->isVisible());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("en wide") << "en" << 1200;
        QTest::newRow("ar wide") << "ar" << 1200;
        QTest::newRow("ar narrow") << "ar" << 700;
    }
    // Pictures for people to look at (build/screenshots/appointments); nothing is asserted beyond loading.
    void pictures()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        m_clinic.locale->setLocale(language);
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"));
        m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("09:00"), user.id, models::BookingStatus::scheduled,
                            QStringLiteral("مراجعة زراعة"));
        m_clinic.putBooking(QStringLiteral("2026-03-10"), QStringLiteral("14:30"), user.id, models::BookingStatus::cancelled);
        m_clinic.putBooking(QStringLiteral("2026-03-18"), QStringLiteral("11:00"), user.id);
        auto screen = openScreen(user, width);
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/appointments"));
        // Creates the folder itself along with missing parents, as saving a picture would not.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // Turns the row's name into a file name part: "en wide" gives calendar_en_wide.png and
        // booking_dialog_en_wide.png.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QVERIFY(screen->grab().save(folder.filePath(QStringLiteral("calendar_") + tag + QStringLiteral(".png"))));
        // Shown with show() and not awaited, so no dialog handler is needed; it closes when the
        // test function ends.
        widgets::BookingDialog dialog(m_clinic.db, user, m_today, m_clinic.strings());
        dialog.show();
        QVERIFY(dialog.grab().save(folder.filePath(QStringLiteral("booking_dialog_") + tag + QStringLiteral(".png"))));
    }
};

ORVANE_TEST(CalendarScreenTest)

#include "calendar_screen_test.moc"
