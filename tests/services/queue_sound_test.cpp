/*
 * Checks how the difference between two successive queue lists becomes sound cues, how a wrapped
 * queue stream plays them for its listeners, and which sound files the player holds. Table cases
 * write each list as short text specs and hand them straight to a tracker; the stream case pushes
 * such lists through captured sinks and reads the cues back from the player's cueStarted signal.
 * The player is one shared instance, so the spy counts cues from both listeners together, and each
 * step there builds on the ones before.
 */
#include "services/queue_sound_player.h"
#include "services/queue_sound_service.h"
#include "services/queue_status_sound_tracker.h"
#include "support/test_registry.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTest>

using models::QueueEntry;
using services::QueueService;
using services::QueueSoundEvent;
using services::QueueSoundPlayer;
using services::QueueStatusSoundTracker;


namespace {

using Lists = QList<QStringList>;

// Each entry as "id status [stage]".
QList<QueueEntry> queueList(const QStringList& specs)
{
    QList<QueueEntry> entries;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(QLatin1Char(' '));
        QueueEntry e;
        e.id = parts.at(0);
        e.status = parts.at(1);
        // An id and a status are required, since at() needs them to exist; "a waiting" has no
        // third part, so its stage falls back to queue.
        e.stage = parts.value(2, models::QueueStage::queue);
        entries.append(e);
    }
    return entries;
}

// A stream whose lists the test sends by hand; counts the sources still open.
struct HandStream {
    QList<QueueService::QueueStream::Sink> sinks;
    QList<QPointer<QObject>> sources;

    QueueService::QueueStream stream()
    {
        // Runs once per listener, so sinks and sources share their index. It keeps a pointer to
        // this object, which must therefore outlive the stream.
        return QueueService::QueueStream([this](QueueService::QueueStream::Sink sink) {
            sinks.append(std::move(sink));
            auto source = std::make_unique<QObject>();
            // Ownership goes to the caller; the QPointer turns null once the source is destroyed,
            // which is how openSources() tells closed from open.
            sources.append(source.get());
            return source;
        });
    }
    int openSources() const
    {
        return int(std::count_if(sources.begin(), sources.end(), [](const QPointer<QObject>& s) { return s; }));
    }
};

QList<QueueSoundEvent> cuesOf(const QSignalSpy& spy)
{
    QList<QueueSoundEvent> cues;
    for (const QList<QVariant>& call : spy)
        cues.append(call.at(0).value<QueueSoundEvent>());
    return cues;
}

} // namespace

class QueueSoundTest : public QObject {
    Q_OBJECT
private slots:
    void detect_data()
    {
        QTest::addColumn<Lists>("lists"); // every list but the last only fills the memory
        QTest::addColumn<QList<QueueSoundEvent>>("cues"); // of the last list
        const auto entered = QueueSoundEvent::enteredRoom;
        const auto completed = QueueSoundEvent::completed;
        QTest::newRow("first list is silent")
            << Lists{{"a in_progress", "b completed"}} << QList<QueueSoundEvent>{};
        QTest::newRow("one goes in") << Lists{{"a waiting"}, {"a in_progress"}} << QList{entered};
        // Two entries change alike but one cue is expected: cues go by kind of event, not by
        // patient.
        QTest::newRow("two go in at once")
            << Lists{{"a waiting", "b waiting"}, {"a in_progress", "b in_progress"}} << QList{entered};
        // The comparison is ordered: completed comes before entered when one list brings both.
        QTest::newRow("one finishes, one goes in")
            << Lists{{"a in_progress", "b waiting"}, {"a completed", "b in_progress"}} << QList{completed, entered};
        // An empty first list still counts as the first, so the entry in the second list is news
        // and sounds.
        QTest::newRow("added straight in") << Lists{{}, {"a in_progress"}} << QList{entered};
        // Completed gives no cue here because the list before did not hold the entry at all.
        QTest::newRow("first seen completed") << Lists{{}, {"a completed"}} << QList<QueueSoundEvent>{};
        QTest::newRow("still in") << Lists{{"a in_progress"}, {"a in_progress"}} << QList<QueueSoundEvent>{};
        QTest::newRow("registration goes in")
            << Lists{{"a waiting registration"}, {"a in_progress registration"}} << QList<QueueSoundEvent>{};
        QTest::newRow("registration finishes")
            << Lists{{"a in_progress registration"}, {"a completed registration"}} << QList<QueueSoundEvent>{};
        QTest::newRow("removed or moved away") << Lists{{"a in_progress", "b waiting"}, {}} << QList<QueueSoundEvent>{};
        QTest::newRow("no show, dismissed")
            << Lists{{"a waiting", "b in_progress"}, {"a no_show", "b dismissed"}} << QList<QueueSoundEvent>{};
        // The empty middle list wipes the entry from memory, so its return counts as a fresh one.
        QTest::newRow("memory is the previous list only")
            << Lists{{"a in_progress"}, {}, {"a in_progress"}} << QList{entered};
    }
    void detect()
    {
        QFETCH(Lists, lists);
        QFETCH(QList<QueueSoundEvent>, cues);
        QueueStatusSoundTracker tracker;
        // With a single list the loop body does not run, and the last list is also the first one
        // the tracker sees.
        for (qsizetype i = 0; i + 1 < lists.size(); ++i)
            tracker.detect(queueList(lists.at(i)));
        QCOMPARE(tracker.detect(queueList(lists.last())), cues);
    }

    void streamPlaysCuesPerListenerAndPassesEverythingOn()
    {
        HandStream hand;
        const QueueService::QueueStream withSounds = services::queueStreamWithSounds(hand.stream());
        QSignalSpy played(&QueueSoundPlayer::instance(), &QueueSoundPlayer::cueStarted);
        QList<QList<QueueEntry>> seen;
        QStringList errors;
        bool done = false;
        auto first = withSounds.listen([&seen](const QList<QueueEntry>& l) { seen.append(l); },
                                       [&errors](const cloud::CloudError& e) { errors.append(e.code()); },
                                       [&done] { done = true; });
        QCOMPARE(hand.openSources(), 1);

        hand.sinks.at(0).onValue(queueList({"a waiting"}));
        hand.sinks.at(0).onValue(queueList({"a in_progress"}));
        QCOMPARE(cuesOf(played), QList{QueueSoundEvent::enteredRoom});
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last().first().status, models::QueueStatus::inProgress);

        // A second listener has its own memory: its first list is silent.
        auto second = withSounds.listen({});
        QCOMPARE(hand.openSources(), 2);
        hand.sinks.at(1).onValue(queueList({"a in_progress"}));
        // The count is cumulative: still the one cue from the first listener.
        QCOMPARE(played.size(), 1);

        // The tracker keeps its memory across an error.
        hand.sinks.at(0).onError(cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("down")));
        // The entry was in_progress before the error; with an emptied memory this would be a
        // silent first list.
        hand.sinks.at(0).onValue(queueList({"a completed"}));
        QCOMPARE(errors, QStringList{QStringLiteral("unavailable")});
        QCOMPARE(cuesOf(played), (QList{QueueSoundEvent::enteredRoom, QueueSoundEvent::completed}));
        hand.sinks.at(0).onDone();
        QVERIFY(done);

        // Both ways of ending are tried: destroying the handle, then cancel() on a handle that
        // still lives. Each must release its source.
        first.reset();
        QCOMPARE(hand.openSources(), 1);
        second->cancel();
        QCOMPARE(hand.openSources(), 0);
    }

    void playerHasOneEffectPerCueOnTheEmbeddedAssets()
    {
        QueueSoundPlayer& player = QueueSoundPlayer::instance();
        QCOMPARE(&player, &QueueSoundPlayer::instance());
        QCOMPARE(player.effect(QueueSoundEvent::enteredRoom)->source(),
                 QUrl(QStringLiteral("qrc:/assets/sounds/patient_entered.wav")));
        QCOMPARE(player.effect(QueueSoundEvent::completed)->source(),
                 QUrl(QStringLiteral("qrc:/assets/sounds/patient_finished.wav")));
        // Loading may finish later, so the status is polled while events are processed; Ready
        // means the embedded file was found and decoded.
        for (QueueSoundEvent cue : {QueueSoundEvent::enteredRoom, QueueSoundEvent::completed})
            QTRY_COMPARE(player.effect(cue)->status(), QSoundEffect::Ready);
    }

    void playingWithoutAudioDeviceIsOnlyLogged()
    {
        if (!QMediaDevices::audioOutputs().isEmpty())
            QSKIP("this machine has an audio output");
        // Must come before the call: the test also fails if the expected message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, "[queueSound] playback failed: no audio output device");
        QueueSoundPlayer::instance()._play(QueueSoundEvent::completed);
        QVERIFY(!QueueSoundPlayer::instance().effect(QueueSoundEvent::completed)->isPlaying());
    }
};

ORVANE_TEST(QueueSoundTest)
#include "queue_sound_test.moc"
