#pragma once

#include "services/queue_sound_event.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QSoundEffect;

namespace services {

// Plays the waiting room's cues: one per process, made on first use and kept until the application ends,
// with one audio player per cue, so both cues can sound together and a repeated cue restarts its own.
// Playback never fails loudly: trouble (no audio device, an asset that does not load) is logged.
class QueueSoundPlayer : public QObject {
    Q_OBJECT
public:
    static QueueSoundPlayer& instance();

    static QString assetName(QueueSoundEvent event); // "sounds/patient_entered.wav", "sounds/patient_finished.wav"
    static QUrl source(QueueSoundEvent event); // the asset as embedded under "assets/"

    // Stops the cue's player and plays the cue from the start; returns at once.
    void _play(QueueSoundEvent event);

    const QSoundEffect* effect(QueueSoundEvent event) const;

signals:
    // Every cue asked for, before playback is tried (the screens' tests listen).
    void cueStarted(services::QueueSoundEvent event);

private:
    QueueSoundPlayer();

    QSoundEffect* m_entered;
    QSoundEffect* m_finished;
};

} // namespace services
