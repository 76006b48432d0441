#pragma once

#include "services/available_update.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace services {

// What the automatic update notice after the splash decides; the screen shows the dialog.
class UpdateNotice {
public:
    // The update to show now, already remembered as announced on this computer, or nullopt to stay silent
    // (no update, announced before, or the screen went away: stillShown is asked after every wait).
    // Never fails.
    static QCoro::Task<std::optional<AvailableUpdate>> updateToAnnounce(std::function<bool()> stillShown);
};

} // namespace services
