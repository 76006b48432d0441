#pragma once

#include "platform/system/off_thread.h"

namespace services {

using platform::letGoOffThread;
using platform::offThread;

} // namespace services
