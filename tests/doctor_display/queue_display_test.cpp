/*
 * Tests the waiting-room display from its parts up to the whole window. The board, messages, clock
 * and info panel are built on their own and fed values directly, with no database. The last two
 * tests open a clinic on the embedded backend and let the full screen follow its documents, so
 * their checks wait for changes to arrive. Time comes from the test clock, which stands still
 * until a test moves it, and each test gets a new locale provider and gives up its clinic and
 * clock afterwards.
 */
#include "doctor_display_clinic.h"
#include "l10n/locale_provider.h"
#include "screens/display/display_clock.h"
#include "screens/display/display_messages.h"
#include "screens/display/display_weather.h"
#include "screens/display/queue_display_board.h"
#include "screens/display/queue_display_screen.h"
#include "screens/display/queue_info_panel.h"
#include "services/queue_sound_player.h"
#include "support/settle.h"
#include "support/test_registry.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace dd = doctor_display_test;
using screens::QueueDisplayBoard;
using screens::QueueDisplayScreen;

namespace {

// Builds an entry in memory without touching the database. The name doubles as the id, so names
// within one list should differ. Position 2 gives ticket T2, which keeps tickets apart from bare
// positions in the expected texts. The phone is filled in so that the check for leaked numbers has
// something to find.
models::QueueEntry displayEntry(
    const QString& name, const QString& status, int position, const QString& stage = models::QueueStage::queue)
{
    models::QueueEntry e;
    e.id = name;
    e.patientName = name;
    e.status = status;
    e.stage = stage;
    e.position = position;
    e.ticketNumber = QStringLiteral("T%1").arg(position);
    e.phone = QStringLiteral("07501234567");
    return e;
}

models::DisplayMessage message(const QString& title, const QString& body = QString())
{
    return { title, body };
}

} // namespace

// The waiting-room display: what its cards say, how its messages turn, and that it follows the clinic's
// settings and the queue as other computers change them.
class QueueDisplayTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider* m_locale = nullptr;
    cloud::Database m_db;

    void setDisplay(const cloud::ValueMap& settings)
    {
        testing_support::waitFor(m_db.doc(QStringLiteral("clinic_settings/display")).set(settings));
    }

private slots:
    void init()
    {
        m_locale = new l10n::LocaleProvider;
        m_locale->setLocale(QStringLiteral("en"));
    }
    // Runs after a failed test too, so a pinned clock or an open clinic does not reach the next
    // one. The handle is dropped before closeClinic deletes the apps; for tests that opened no
    // clinic it is already empty.
    void cleanup()
    {
        delete m_locale;
        m_db = {};
        dd::closeClinic();
    }

    void cardsFollowNameMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("large");
        QTest::addColumn<QString>("small");
        // Only the outer blanks go: the three spaces between the first two words stay as they were
        // typed.
        QTest::newRow("full, trimmed") << "full"
                                       << "  Layla   Ahmed Karim "
                                       << "Layla   Ahmed Karim"
                                       << "Position: T2";
        // Short mode keeps the first word and the initial of the second and drops the rest. Runs
        // of blanks count as one break, otherwise an empty second word would give no initial.
        QTest::newRow("short, blanks between words") << "short"
                                                     << "  First   Second  Third "
                                                     << "First S."
                                                     << "Position: T2";
        QTest::newRow("short, one word") << "short"
                                         << "Zana"
                                         << "Zana"
                                         << "Position: T2";
        QTest::newRow("short, Arabic") << "short"
                                       << "محمد علي حسن"
                                       << "محمد ع."
                                       << "Position: T2";
        QTest::newRow("none: the ticket in large type") << "none"
                                                        << "Layla Ahmed"
                                                        << "Position: T2"
                                                        << "";
    }
    void cardsFollowNameMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        QFETCH(QString, large);
        QFETCH(QString, small);
        QueueDisplayBoard board(m_locale->strings());
        board.setNameMode(mode);
        models::QueueEntry e = displayEntry(name, models::QueueStatus::waiting, 2);
        board.setEntries({ e });
        QCOMPARE(board.cardTexts().size(), 1);
        QCOMPARE(board.cardTexts().at(0).large, large);
        QCOMPARE(board.cardTexts().at(0).small, small);
    }

    // Only the queue stage's waiting and in-progress entries show, in stream order; the one with the doctor is
    // highlighted under the upper-cased "Now Serving"; no card carries a phone number.
    void showsWaitingAndServedOfTheQueueStage()
    {
        QueueDisplayBoard board(m_locale->strings());
        board.setNameMode(models::DisplayNameModes::full);
        // Chra is dropped for the stage and Dara for the status, which leaves two cards. The count
        // takes in the patient being served, so Aso in progress and Bana waiting read as "2
        // Patients Waiting".
        board.setEntries({ displayEntry(QStringLiteral("Aso"), models::QueueStatus::inProgress, 1),
            displayEntry(QStringLiteral("Bana"), models::QueueStatus::waiting, 2),
            displayEntry(QStringLiteral("Chra"), models::QueueStatus::waiting, 3, models::QueueStage::registration),
            displayEntry(QStringLiteral("Dara"), models::QueueStatus::completed, 4) });
        const QList<QueueDisplayBoard::CardText> cards = board.cardTexts();
        QCOMPARE(cards.size(), 2);
        QVERIFY(cards.at(0).highlighted);
        QCOMPARE(cards.at(0).banner, QStringLiteral("NOW SERVING"));
        QCOMPARE(cards.at(0).large, QStringLiteral("Aso"));
        QVERIFY(!cards.at(1).highlighted);
        QVERIFY(cards.at(1).banner.isEmpty());
        QCOMPARE(board.countText(), QStringLiteral("2 Patients Waiting"));
        // A single entry checks the singular wording. The cards list was taken before this call,
        // so the phone check below still covers both cards of the first queue.
        board.setEntries({ displayEntry(QStringLiteral("Aso"), models::QueueStatus::waiting, 1) });
        QCOMPARE(board.countText(), QStringLiteral("1 Patient Waiting"));
        for (const auto& card : cards)
            QVERIFY(!(card.banner + card.large + card.small).contains(QStringLiteral("0750")));
    }

    void messagesTurnEveryTenSeconds()
    {
        screens::DisplayMessages messages(m_locale->strings());
        QCOMPARE(messages.timer().interval(), 10000);
        QCOMPARE(messages.titleText(), m_locale->strings().displayDefaultTitle());
        QCOMPARE(messages.bodyText(), m_locale->strings().displayDefaultBody());
        messages.setMessages({ message(QStringLiteral("One"), QStringLiteral("first")), message(QStringLiteral("Two")),
            message(QStringLiteral("Three"), QStringLiteral("third")) });
        QStringList seen;
        // The title follows the tick modulo the number of messages: ticks 0, 1, 2 and 3 give One,
        // Two, Three and One again. Each title is read before advancing, so the loop ends with the
        // tick at 4.
        for (int tick = 0; tick < 4; ++tick) {
            seen << messages.titleText();
            messages.advance();
        }
        QCOMPARE(seen, (QStringList { "One", "Two", "Three", "One" }));
        QCOMPARE(messages.tick(), 4);
        // A title without a body shows the title alone.
        while (messages.tick() % 3 != 1)
            messages.advance();
        // Tick 4 of three messages is already index 1, so the loop above has nothing to advance.
        QCOMPARE(messages.titleText(), QStringLiteral("Two"));
        QVERIFY(messages.bodyText().isEmpty());
        // The counter goes on over a changed list: tick 5 of four messages is the second.
        while (messages.tick() < 5)
            messages.advance();
        // Replacing the list must not reset the tick. At tick 5 the three old messages stood at
        // index 2, Three; with four, 5 % 4 is 1, so Two is shown. A reset would show One.
        messages.setMessages({ message(QStringLiteral("One")), message(QStringLiteral("Two")),
            message(QStringLiteral("Three")), message(QStringLiteral("Four")) });
        QCOMPARE(messages.titleText(), QStringLiteral("Two"));
    }

    void messagesTimerTurnsByItself()
    {
        screens::DisplayMessages messages(m_locale->strings());
        messages.setMessages({ message(QStringLiteral("One")), message(QStringLiteral("Two")) });
        // The accessor gives a const timer, hence the cast. At the real ten seconds the turn would
        // come after QTRY_COMPARE's default wait of five seconds has run out.
        const_cast<QTimer&>(messages.timer()).setInterval(20);
        QTRY_COMPARE(messages.titleText(), QStringLiteral("Two"));
    }

    // The board takes two fifths of the window: at 1280 x 720 a three-word name is shown whole, and on a
    // 1920 x 1080 screen the same board is drawn larger.
    void boardScalesWithItsWindow()
    {
        QueueDisplayBoard board(m_locale->strings());
        board.setNameMode(models::DisplayNameModes::full);
        board.setEntries(
            { displayEntry(QStringLiteral("Mohammed Abdulrahman Hassan"), models::QueueStatus::inProgress, 1),
                displayEntry(QStringLiteral("Shilan Abdulkarim Mustafa"), models::QueueStatus::waiting, 2) });
        // Grabbing paints the board without showing a window. The letter size and the cut-name
        // flag are read only after a paint at the new size, so they describe that size.
        const auto paintAt = [&board](QSize size) {
            board.resize(size);
            board.grab();
            return board.firstNamePixels();
        };
        // Two fifths of 1280 is 512 pixels, and of 1920 it is 768.
        const int small = paintAt(QSize(1280 * 2 / 5, 720));
        QVERIFY(!board.cutAName());
        const int large = paintAt(QSize(1920 * 2 / 5, 1080));
        QVERIFY(!board.cutAName());
        // The window grows by 1.5 in both directions, and the letters must grow by at least 1.4,
        // which leaves room for rounding. A size of 20 must become 28 or more. Multiplying before
        // dividing keeps the factor from being truncated to 1.
        QVERIFY2(large >= small * 14 / 10, qPrintable(QStringLiteral("%1 -> %2").arg(small).arg(large)));
    }

    // With no weather address set (the default) the panel shows no weather at all; with one that does not answer
    // it says so rather than leaving a hole.
    void weatherPanelWithoutAService()
    {
        // Clears any value inherited from the environment of the test run, so that the default is
        // really what is tested.
        qunsetenv("ORVANE_WEATHER_BASE");
        {
            screens::QueueInfoPanel none(m_locale->strings());
            QVERIFY(!none.weather());
            QVERIFY(!none.findChild<QLabel*>(QStringLiteral("displayWeatherTemperature")));
        }
        qputenv("ORVANE_WEATHER_BASE", "http://127.0.0.1:9");
        screens::QueueInfoPanel panel(m_locale->strings());
        // The variable is needed only while the panel is constructed, as its weather labels exist
        // right after that. Clearing it here, before any check can return early, keeps the address
        // out of later tests.
        qunsetenv("ORVANE_WEATHER_BASE");
        auto* temperature = panel.findChild<QLabel*>(QStringLiteral("displayWeatherTemperature"));
        auto* description = panel.findChild<QLabel*>(QStringLiteral("displayWeatherDescription"));
        QVERIFY(temperature && description);
        // The failed request is reported later through the event loop, so the text is waited for.
        // The temperature can then be compared directly.
        QTRY_COMPARE(description->text(), QStringLiteral("Weather unavailable"));
        QCOMPARE(temperature->text(), QStringLiteral("--"));
        // The forecast's words read in the display's language.
        const l10n::AppStrings& ckb = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ckb"));
        // The description is held as English text and looked up in the display's catalogue when
        // shown. A default report, as before the first answer, reads as loading.
        QCOMPARE(screens::DisplayWeather::shownDescription(ckb, QStringLiteral("Weather unavailable")),
            ckb.weatherUnavailable());
        QCOMPARE(
            screens::DisplayWeather::shownDescription(ckb, QStringLiteral("Rain showers")), ckb.weatherRainShowers());
        QCOMPARE(screens::DisplayWeather::shownDescription(ckb, services::WeatherReport().description), ckb.loading());
    }

    void clockShowsTheClinicTime()
    {
        dd::setNow(QDateTime(QDate(2026, 3, 10), QTime(14, 5)));
        screens::DisplayClock clock(m_locale->strings());
        QCOMPARE(clock.timeText(), QStringLiteral("02:05 PM"));
        QCOMPARE(clock.dayText(), QStringLiteral("Tuesday, 10/03/2026"));
        // The clock is refreshed by hand, so the change of day is checked without waiting for the
        // one-second timer.
        dd::setNow(QDateTime(QDate(2026, 3, 11), QTime(0, 0, 1)));
        clock.refresh();
        QCOMPARE(clock.dayText(), QStringLiteral("Wednesday, 11/03/2026"));
        QCOMPARE(clock.timer().interval(), 1000);
        // Right to left, the day's comma is the Arabic one.
        screens::DisplayClock arabic(*l10n::LocaleProvider::catalogueFor(QStringLiteral("ar")));
        // Only the end of the text is compared, which leaves the Arabic weekday's wording open.
        // The date is the 11th because the test clock still stands where it was last set.
        QVERIFY2(arabic.dayText().endsWith(QStringLiteral("، 11/03/2026")), qPrintable(arabic.dayText()));
        utils::Clock::setForTesting({});
    }

    // The window stays dark until the settings say it is on, then shows the queue as the desk changes it on
    // another computer, and goes dark again when switched off.
    void followsSettingsAndTheDeskOfAnotherComputer()
    {
        m_db = dd::openClinic(QStringLiteral("display"));
        dd::putEntry(m_db, QStringLiteral("a Aso waiting queue 1"));
        dd::putEntry(m_db, QStringLiteral("b Bana waiting queue 2"));
        // Written before the screen is built, so the first settings it reads already say off.
        setDisplay({ { QStringLiteral("enabled"), false } });
        QueueDisplayScreen screen(m_db, m_locale->strings());
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(testing_support::settle(&screen));
        QCOMPARE(screen.state(), QueueDisplayScreen::State::Blank);

        // The switch is written as the text "yes" rather than a boolean, and it must still count
        // as on.
        setDisplay({ { QStringLiteral("enabled"), QStringLiteral("yes") },
            { QStringLiteral("nameMode"), QStringLiteral("short") } });
        QTRY_COMPARE(screen.state(), QueueDisplayScreen::State::Showing);
        // Compared without waiting: once the state is Showing, the board must already hold the
        // day's entries.
        QCOMPARE(screen.board()->cardTexts().size(), 2);
        QVERIFY(screen.infoPanel());
        QCOMPARE(screen.settings().nameMode, QStringLiteral("short"));

        // The sound player is shared by the whole process, so the spy is attached just before the
        // update and counts only cues from then on.
        QSignalSpy cues(&services::QueueSoundPlayer::instance(), &services::QueueSoundPlayer::cueStarted);
        // The desk is a second app on the same project, so its change has to reach the screen
        // through the backend and not through the screen's own client.
        const cloud::Database desk = dd::secondClient();
        testing_support::waitFor(
            services::QueueService(desk).updateStatus(QStringLiteral("a"), models::QueueStatus::inProgress));
        // The emptiness check comes first because at(0) on an empty list would stop the test run.
        QTRY_VERIFY(!screen.board()->cardTexts().isEmpty() && screen.board()->cardTexts().at(0).highlighted);
        // Exactly one cue is expected for the one patient called. It is waited for, as it may
        // start after the card has changed.
        QTRY_COMPARE(cues.size(), 1);

        setDisplay({ { QStringLiteral("enabled"), false } });
        QTRY_COMPARE(screen.state(), QueueDisplayScreen::State::Blank);
        QVERIFY(!screen.infoPanel());
    }

    // Left on overnight, the display shows the new day's queue without being opened again.
    void movesOnToTheNewDayAtMidnight()
    {
        m_db = dd::openClinic(QStringLiteral("midnight"));
        dd::putEntry(m_db, QStringLiteral("late Late waiting queue 1"));
        // The lone dash stands for no patient. It has to be there, as the day is read from the
        // seventh field; without it the date would be taken for a patient id.
        dd::putEntry(m_db, QStringLiteral("early Early waiting queue 1 - 2026-03-11"));
        // Pins the clock a tenth of a second before midnight. It does not run on by itself, so
        // Late stays today's entry for as long as the first checks take. No display settings were
        // written, and the screen is expected to show the queue all the same.
        dd::setNow(QDateTime(dd::kDay, QTime(23, 59, 59, 900)));
        QueueDisplayScreen screen(m_db, m_locale->strings());
        QTRY_COMPARE(screen.state(), QueueDisplayScreen::State::Showing);
        QCOMPARE(screen.board()->cardTexts().at(0).large, QStringLiteral("Late"));
        dd::setNow(QDateTime(dd::kDay.addDays(1), QTime(0, 0, 1)));
        // Uses value(0) because the list may be empty while the screen changes day: that yields a
        // blank card and another try, where at(0) would abort.
        QTRY_COMPARE(screen.board()->cardTexts().value(0).large, QStringLiteral("Early"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file, where its
// meta-object code has to be compiled in the same unit.
ORVANE_TEST(QueueDisplayTest)
#include "queue_display_test.moc"
