#pragma once

#include "platform/cloud/database.h"

namespace services {

// The database of the default cloud app (the clinic the user signed in to); cloud::CloudError "no-app"
// when no clinic app is initialised.
cloud::Database defaultClinicDatabase();

} // namespace services
