/*
 * Loads one sound effect per cue when the player is first asked for and restarts the matching
 * effect on each _play. Load errors and a missing output device both end in playbackFailed, which
 * only writes a debug line.
 */
#include "services/queue_sound_player.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>

namespace services {

namespace {

void playbackFailed(const QString& error)
{
    qDebug().noquote() << QStringLiteral("[queueSound] playback failed: ") + error;
}

QSoundEffect* makeEffect(QueueSoundEvent event, QObject* parent)
{
    auto* effect = new QSoundEffect(parent);
    // Connected before the source is set, so that a load that fails at once is still reported.
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, event] {
        if (effect->status() == QSoundEffect::Error)
            playbackFailed(QStringLiteral("could not load ") + QueueSoundPlayer::assetName(event));
    });
    effect->setSource(QueueSoundPlayer::source(event));
    return effect;
}

} // namespace

QueueSoundPlayer& QueueSoundPlayer::instance()
{
    // Owned by the application object, so that the audio players go before the audio back end does.
    static QPointer<QueueSoundPlayer> player;
    // The QPointer turns null when the application object deletes the player, so a later call
    // makes a new one instead of using a dangling pointer.
    if (!player) {
        player = new QueueSoundPlayer;
        player->setParent(QCoreApplication::instance());
    }
    return *player;
}

QueueSoundPlayer::QueueSoundPlayer()
    : m_entered(makeEffect(QueueSoundEvent::enteredRoom, this))
    , m_finished(makeEffect(QueueSoundEvent::completed, this))
{
}

QString QueueSoundPlayer::assetName(QueueSoundEvent event)
{
    return event == QueueSoundEvent::enteredRoom ? QStringLiteral("sounds/patient_entered.wav")
                                                 : QStringLiteral("sounds/patient_finished.wav");
}

QUrl QueueSoundPlayer::source(QueueSoundEvent event)
{
    return QUrl(QStringLiteral("qrc:/assets/") + assetName(event));
}

const QSoundEffect* QueueSoundPlayer::effect(QueueSoundEvent event) const
{
    return event == QueueSoundEvent::enteredRoom ? m_entered : m_finished;
}

void QueueSoundPlayer::_play(QueueSoundEvent event)
{
    // Emitted before the device check, so listeners hear of the cue even on a machine without
    // audio output.
    emit cueStarted(event);
    QSoundEffect* effect = event == QueueSoundEvent::enteredRoom ? m_entered : m_finished;
    effect->stop();
    if (QMediaDevices::audioOutputs().isEmpty()) {
        playbackFailed(QStringLiteral("no audio output device"));
        return;
    }
    effect->play();
}

} // namespace services
