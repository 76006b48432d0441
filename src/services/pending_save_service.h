#pragma once

#include <QCoroTask>

namespace services {

// The process-wide journal of visit saves of a window. Finishing the saves an earlier run left behind
// belongs to the visit editor; until it is part of the build there is nothing to replay.
class PendingSaveService {
public:
    static PendingSaveService& instance();

    // Finishes every visit save left in the local journal; answers how many. Failures stay inside.
    QCoro::Task<int> replayPending();

private:
    PendingSaveService() = default;
};

} // namespace services
