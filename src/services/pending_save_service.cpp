/*
 * Holds the single process-wide instance, built on first use; replaying completes with zero.
 */
#include "services/pending_save_service.h"

namespace services {

PendingSaveService& PendingSaveService::instance()
{
    static PendingSaveService service;
    return service;
}

QCoro::Task<int> PendingSaveService::replayPending()
{
    co_return 0;
}

} // namespace services
