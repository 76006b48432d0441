#pragma once

#include "services/visits/visit_service.h"

namespace services {

// The visit store as the clinic's screens use it: handwriting images go through the image pipeline and
// deleting a visit first removes its pictures.
VisitService clinicVisitService(cloud::Database database);

} // namespace services
