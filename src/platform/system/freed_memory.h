#pragma once

namespace platform {

// Hands memory freed inside the process back to the system. The C library keeps freed blocks for reuse:
// after a document of hundreds of pages a window would stay hundreds of megabytes larger for the rest of
// the day. Does nothing where the library offers no way.
void returnFreedMemory();

} // namespace platform
