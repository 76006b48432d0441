/*
 * Tests the note style kept in the preference store and the service that tracks saves running in
 * the background. The first case stores values out of range and checks what load() makes of them.
 * The second tracks timed coroutines and measures how long whenIdle() waits, so its limits are in
 * real time.
 */
#include "platform/storage/preference_store.h"
#include "services/visits/background_save_service.h"
#include "services/visits/note_style_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using services::BackgroundSaveService;
using services::NoteStyleService;

namespace {

// Plays a save that suspends for ms milliseconds and then ends or throws. The arguments are
// values, so they stay alive in the suspended coroutine.
QCoro::Task<void> backgroundTestSave(int ms, bool fail)
{
    QTimer timer;
    timer.start(ms);
    co_await timer;
    if (fail)
        throw std::runtime_error("network down");
}

} // namespace

class NoteStyleAndBackgroundTest : public QObject {
    Q_OBJECT

private slots:
    void storedStyleIsClampedAndReadOnce()
    {
        platform::PreferenceStore& store = platform::PreferenceStore::instance();
        // 40 is cut to 28, 0.5 is raised to 1.0, and the unknown name middle gives autoAlign.
        store.setDouble("note_font_size", 40);
        store.setDouble("note_line_height", 0.5);
        store.setString("note_align", "middle");
        NoteStyleService style;
        QSignalSpy spy(&style, &NoteStyleService::changed);
        testing_support::waitFor(style.load());
        QCOMPARE(style.fontSize(), 28.0);
        QCOMPARE(style.lineHeight(), 1.0);
        QCOMPARE(style.align(), services::NoteAlign::autoAlign);
        store.setString("note_align", "right");
        testing_support::waitFor(style.load());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(style.align(), services::NoteAlign::autoAlign);
        QCOMPARE(services::noteAlignFromName(QStringLiteral("center")), services::NoteAlign::center);
    }

    void trackedSavesEndAndIdleWaitsAtMostItsLimit()
    {
        BackgroundSaveService saves;
        saves.track(backgroundTestSave(50, true));
        QVERIFY(saves.isBusy());
        QElapsedTimer clock;
        clock.start();
        testing_support::waitFor(saves.whenIdle(std::chrono::milliseconds(0)));
        QVERIFY(clock.elapsed() < 40);
        QVERIFY(saves.isBusy());
        // Announced before the wait, because the failing save ends, and logs its error, during it.
        QTest::ignoreMessage(QtDebugMsg, "[background_save] failed: network down");
        testing_support::waitFor(saves.whenIdle(std::chrono::milliseconds(400)));
        QVERIFY(!saves.isBusy());

        // A save tracked during the wait is waited for within the same limit.
        saves.track(backgroundTestSave(30, false));
        // Joins 10 ms into the wait, while the 30 ms save still runs. It needs 2500 ms, so the
        // wait must stop at its 400 ms limit: over 350 shows it waited, under 2000 that it gave up
        // first.
        QTimer::singleShot(10, &saves, [&saves] { saves.track(backgroundTestSave(2500, false)); });
        clock.restart();
        testing_support::waitFor(saves.whenIdle(std::chrono::milliseconds(400)));
        QVERIFY(clock.elapsed() >= 350);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(saves.isBusy());
        // The long save ends before the test does, so that no save is left suspended when the process exits.
        testing_support::waitFor(saves.whenIdle(std::chrono::seconds(10)));
        QVERIFY(!saves.isBusy());
        QVERIFY(!testing_support::waitFor(services::OcrService::recognizeText(QByteArray("png"))));
    }
};

ORVANE_TEST(NoteStyleAndBackgroundTest)
#include "note_style_and_background_test.moc"
