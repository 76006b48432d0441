#pragma once

namespace services {

// The waiting room's two cues: a patient went in to the doctor, a patient's visit finished.
enum class QueueSoundEvent { enteredRoom, completed };

} // namespace services
