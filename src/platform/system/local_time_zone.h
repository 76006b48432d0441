#pragma once

namespace platform {

// Names the system's zone file in TZ when TZ is not set. Without it the C library looks at the zone file
// again (a file-status call) on every conversion to local time, and reading a year of records converts a
// few hundred thousand times. A change of the computer's zone is then seen at the next start.
void pinLocalTimeZone();

} // namespace platform
