/*
 * Tests the recall screen, which lists one day's scheduled follow-ups, against a test clinic where
 * today is 10 March 2026. Most tests sign in, store follow-ups and only then open the screen, so
 * that its first load finds them. They then act on a card and compare three things: the list on
 * screen, the message bar and the stored records. Another day is reached with showDay(), after
 * which the test has to wait for loading to end before it reads the list.
 */
#include "appointments_clinic.h"
#include "platform/system/url_opener.h"
#include "screens/appointments/recall_screen.h"
#include "services/appointments/booking_service.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace ts = testing_support;

class RecallScreenTest : public QObject {
    Q_OBJECT

    ts::AppointmentsClinic m_clinic;
    // The tests write their dates as literals around this day: 2026-03-10 is today and 2026-03-11
    // is tomorrow. Changing it means changing them as well.
    const QDate m_today{2026, 3, 10};

    // Waits up to 10 seconds for the first load. A timeout only logs a warning, because QVERIFY
    // returns without a value and cannot be used in a function that returns one; the caller's own
    // checks then have to fail.
    std::unique_ptr<screens::RecallScreen> openScreen(const models::AppUser& user)
    {
        auto screen = std::make_unique<screens::RecallScreen>(user, *m_clinic.locale, m_clinic.db);
        screen->resize(900, 700);
        screen->show();
        if (!QTest::qWaitFor([&screen] { return !screen->isLoading(); }, 10000))
            qWarning("the screen never finished loading");
        return screen;
    }

    static QStringList names(const screens::RecallScreen& screen)
    {
        QStringList list;
        for (const models::Booking& b : screen.followUps())
            list << screens::RecallScreen::nameOf(b);
        return list;
    }

    // Answers an empty string when no bar is shown, so a test that expects "" is checking that no
    // message appeared.
    static QString message(QWidget* screen)
    {
        widgets::MessageBar* bar = widgets::MessageBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // Counts the whole queue collection, whatever the day or doctor, so tests compare it with a
    // known earlier count or an empty start.
    int queueEntries()
    {
        return int(ts::waitFor(m_clinic.db.collection(QStringLiteral("queue")).get()).docs().size());
    }

private slots:
    void init()
    {
        m_clinic.open();
        ts::AppointmentsClinic::setNow(QDateTime(m_today, QTime(10, 0)));
    }
    void cleanup()
    {
        // The handler set in reminderCarriesNameClinicAndDay() refers to that test's local
        // variables, so it must not stay installed once the test has ended.
        platform::UrlOpener::setHandlerForTesting({});
        utils::Clock::setForTesting({});
        m_clinic.close();
    }

    void listsTheDaysScheduledFollowUpsInScope_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("expected");
        // The expected names are in alphabetical order because the test sorts what it reads. Only
        // the dental doctor is limited to their own follow-ups; the medical doctor also sees the
        // colleague's.
        QTest::newRow("receptionist") << true << "receptionist" << QStringList{"Layla", "Omar"};
        QTest::newRow("dental doctor") << true << "doctor" << QStringList{"Layla"};
        QTest::newRow("medical doctor") << false << "doctor" << QStringList{"Layla", "Omar"};
    }
    void listsTheDaysScheduledFollowUpsInScope()
    {
        QFETCH(bool, dental);
        QFETCH(QString, role);
        QFETCH(QStringList, expected);
        // init() has already opened the clinic; this call opens it for the row's edition, and has
        // to come before the sign-in and the stored bookings.
        m_clinic.open(dental ? AppVertical::dental : AppVertical::medical);
        const models::AppUser user = m_clinic.signIn(role);
        const QString other = m_clinic.addColleague(QStringLiteral("doctor"), QStringLiteral("Dr Other"));
        const QString day = QStringLiteral("2026-03-10");
        // Layla has a phone number and Omar has none, so exactly one reminder button is expected
        // in each row, whether or not Omar is listed.
        m_clinic.putFollowUp(day, user.id, QStringLiteral("Layla"), QStringLiteral("07701234567"));
        m_clinic.putFollowUp(day, other, QStringLiteral("Omar"), QString());
        // From here on come the records that must stay out of today's list: a completed one, a
        // cancelled one, one for the next day and an ordinary booking.
        m_clinic.putFollowUp(day, user.id, QStringLiteral("Done"), QString(), models::BookingStatus::completed);
        m_clinic.putFollowUp(day, user.id, QStringLiteral("Off"), QString(), models::BookingStatus::cancelled);
        m_clinic.putFollowUp(QStringLiteral("2026-03-11"), user.id, QStringLiteral("Tomorrow"), QString());
        m_clinic.putBooking(day, QStringLiteral("09:00"), user.id);
        auto screen = openScreen(user);
        QStringList shown = names(*screen);
        shown.sort();
        QCOMPARE(shown, expected);
        // Only a card with a phone offers the reminder; the today button only while another day is shown.
        QCOMPARE(screen->findChildren<QPushButton*>(QStringLiteral("recallReminder")).size(), 1);
        QVERIFY(!screen->todayButton());
        // Tomorrow's follow-up belongs to the signed-in user, so it is visible in each row, the
        // dental doctor's included.
        screen->showDay(QDate(2026, 3, 11));
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(names(*screen), QStringList{"Tomorrow"});
        QVERIFY(screen->todayButton());
    }

    // Tomorrow's follow-up goes into today's queue; refusals keep it listed with their own texts.
    void addToQueue_data()
    {
        QTest::addColumn<QString>("clinicState");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<bool>("leavesTheList");
        QTest::newRow("ordinary") << "" << "" << true;
        QTest::newRow("today a day off") << "dayOff" << "Clinic is closed — day off" << false;
        QTest::newRow("already in the queue") << "queued" << "This patient is already in today's queue." << false;
    }
    void addToQueue()
    {
        QFETCH(QString, clinicState);
        QFETCH(QString, expectedMessage);
        QFETCH(bool, leavesTheList);
        const models::AppUser user = m_clinic.signIn(QStringLiteral("receptionist"));
        const models::Patient patient = m_clinic.addPatient();
        const QString id = m_clinic.putFollowUp(QStringLiteral("2026-03-11"), user.id, patient.fullName, patient.phone,
                                                models::BookingStatus::scheduled, patient.id);
        // The day off is today and not the follow-up's own day, because the patient would join
        // today's queue.
        if (clinicState == QLatin1String("dayOff"))
            m_clinic.storeConfig({{QStringLiteral("offDates"), cloud::ValueList{QStringLiteral("2026-03-10")}}});
        if (clinicState == QLatin1String("queued"))
            ts::waitFor(services::QueueService(m_clinic.db).addToQueue(user.id, patient.id, patient.fullName, patient.phone));
        // Counted after the setup, so the "queued" row starts at 1 and the others at 0. Only the
        // ordinary row may add an entry.
        const int before = queueEntries();
        auto screen = openScreen(user);
        screen->showDay(QDate(2026, 3, 11));
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->followUps().size(), 1);
        ts::waitFor(screen->addToQueue(screen->followUps().first()));
        QCOMPARE(message(screen.get()), expectedMessage);
        QCOMPARE(screen->followUps().isEmpty(), leavesTheList);
        // The stored status has to agree with the screen: a follow-up that left the list is
        // completed, and a refused one is still scheduled.
        QCOMPARE(m_clinic.booking(id).status,
                 leavesTheList ? models::BookingStatus::completed : models::BookingStatus::scheduled);
        QCOMPARE(queueEntries(), before + (leavesTheList ? 1 : 0));
        if (leavesTheList) {
            // The ordinary row starts with an empty queue, so the first document is the new entry.
            // Its date must be today, 10 March, although the follow-up was due on the 11th.
            const auto docs = ts::waitFor(m_clinic.db.collection(QStringLiteral("queue")).get()).docs();
            QCOMPARE(docs.first().get(QStringLiteral("date"))->toString(), QStringLiteral("2026-03-10"));
        }
        // The busy mark has to be cleared after a refusal as well as after a success.
        QVERIFY(!screen->isBusy(id));
    }

    // The queue takes the patient but the follow-up cannot be marked (a lab account may not change bookings):
    // the patient stays listed as due and the person reads that it was not allowed.
    void statusWriteFailingAfterTheQueueWrite()
    {
        const models::AppUser lab = m_clinic.signIn(QStringLiteral("lab"));
        const QString id = m_clinic.putFollowUp(QStringLiteral("2026-03-10"), lab.id, QStringLiteral("Layla"), QString(),
                                                models::BookingStatus::scheduled, QStringLiteral("p1"));
        auto screen = openScreen(lab);
        ts::waitFor(screen->addToQueue(screen->followUps().first()));
        QCOMPARE(message(screen.get()), m_clinic.strings().noPermission());
        QCOMPARE(screen->followUps().size(), 1);
        QCOMPARE(m_clinic.booking(id).status, models::BookingStatus::scheduled);
        // The queue entry stays although the status write failed; nothing takes it back.
        QCOMPARE(queueEntries(), 1);
        // Because that entry stays, a second try is refused as already queued and no longer
        // reaches the permission error.
        ts::waitFor(screen->addToQueue(screen->followUps().first()));
        QCOMPARE(message(screen.get()), m_clinic.strings().alreadyInQueue());
    }

    void reminderCarriesNameClinicAndDay()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("receptionist"));
        m_clinic.putFollowUp(QStringLiteral("2026-03-12"), user.id, QStringLiteral("Layla"), QStringLiteral("07701234567"));
        // The null name is stored as a missing patientName, which is how the two bookings are told
        // apart below.
        m_clinic.putFollowUp(QStringLiteral("2026-03-12"), user.id, QString(), QStringLiteral("07709876543"));
        QList<QUrl> opened;
        bool answer = true;
        // Takes the place of opening the address: it records each URL and returns answer, so
        // setting answer to false later acts out a failed opening.
        platform::UrlOpener::setHandlerForTesting([&](const QUrl& url) {
            opened << url;
            return answer;
        });
        auto screen = openScreen(user);
        screen->showDay(QDate(2026, 3, 12));
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->followUps().size(), 2);
        // The iterators found below point into this local list, so it has to live as long as they
        // are used.
        const QList<models::Booking> due = screen->followUps();
        const auto named = std::find_if(due.cbegin(), due.cend(), [](const models::Booking& b) { return b.patientName; });
        const auto nameless = std::find_if(due.cbegin(), due.cend(), [](const models::Booking& b) { return !b.patientName; });
        QVERIFY(named != due.cend() && nameless != due.cend());
        screen->sendReminder(*named);
        QCOMPARE(opened.size(), 1);
        // The message travels percent-encoded inside the URL, so it is decoded before the search;
        // otherwise the slashes of the date might not match.
        const QString text = QUrl::fromPercentEncoding(opened.first().toEncoded());
        QVERIFY2(text.contains(QStringLiteral("12/03/2026")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Layla")), qPrintable(text));
        // Sending a reminder does not settle the follow-up, so both cards stay.
        QCOMPARE(screen->followUps().size(), 2);

        answer = false;
        screen->sendReminder(*nameless);
        QCOMPARE(message(screen.get()), QStringLiteral("Error: WhatsApp"));
        QCOMPARE(screen->followUps().size(), 2);
    }

    void markDoneTakesTheCardAway()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("receptionist"));
        const QString id = m_clinic.putFollowUp(QStringLiteral("2026-03-10"), user.id, QStringLiteral("Layla"), QString());
        auto screen = openScreen(user);
        ts::waitFor(screen->markDone(screen->followUps().first()));
        QVERIFY(screen->followUps().isEmpty());
        QCOMPARE(m_clinic.booking(id).status, models::BookingStatus::completed);
        // The only follow-up is gone, so the label for an empty day must now be showing.
        QVERIFY(screen->findChild<QLabel*>(QStringLiteral("noBookings"))->isVisible());
    }

    void failedLoadShowsRetryNotAnEmptyDay()
    {
        const models::AppUser user = m_clinic.signIn(QStringLiteral("receptionist"));
        // Copied before the apps are deleted, so the screen gets a database handle whose app no
        // longer exists and its load has to fail.
        const cloud::Database gone = m_clinic.db;
        cloud::CloudApp::deleteAllApps();
        screens::RecallScreen screen(user, *m_clinic.locale, gone);
        screen.resize(900, 600);
        screen.show();
        QTRY_VERIFY(screen.loadFailed());
        QVERIFY(screen.findChild<widgets::LoadFailedView*>()->isVisible());
        // With the empty-day label visible, a failed load would look like a day without
        // follow-ups.
        QVERIFY(!screen.findChild<QLabel*>(QStringLiteral("noBookings"))->isVisible());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("en") << "en" << 900;
        QTest::newRow("ar") << "ar" << 900;
        QTest::newRow("ar narrow") << "ar" << 480;
    }
    // Pictures for people to look at (build/screenshots/appointments); nothing is asserted beyond loading.
    void pictures()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        // Set before the screen is created, so that its texts and layout start out in this
        // language.
        m_clinic.locale->setLocale(language);
        const models::AppUser user = m_clinic.signIn(QStringLiteral("receptionist"));
        m_clinic.putFollowUp(QStringLiteral("2026-03-10"), user.id, QStringLiteral("ڕێزان عەبدوڵڵا حەمە"),
                             QStringLiteral("07701234567"));
        // Having no phone, this card appears without the reminder button, so the picture shows
        // both kinds of card.
        m_clinic.putFollowUp(QStringLiteral("2026-03-10"), user.id, QStringLiteral("Omar Khalid"), QString());
        auto screen = openScreen(user);
        // openScreen() has already sized the screen to 900 by 700, so the narrow row also shows
        // how the cards adapt to a smaller width.
        screen->resize(width, 600);
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/appointments"));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // The row name becomes part of the file name: "ar narrow" is saved as
        // recall_ar_narrow.png. Row names must differ, or one picture would overwrite another.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QVERIFY(screen->grab().save(folder.filePath(QStringLiteral("recall_") + tag + QStringLiteral(".png"))));
    }
};

ORVANE_TEST(RecallScreenTest)

#include "recall_screen_test.moc"
