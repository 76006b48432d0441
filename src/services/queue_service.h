#pragma once
// The queue service lives with the other clinic-day services.
#include "services/queue/queue_service.h"
