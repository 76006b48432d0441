#pragma once

namespace platform {

// Has the C library merge each small block as it is freed instead of keeping it in its fast lists. Those
// lists are merged all at once at the next large free, on whichever thread makes it: a year's records let go
// on a worker came back as one long turn of the window's thread (60 ms of merging when a page was left).
// Small blocks are still served quickly from each thread's own cache. Called first thing in main.
void freeSmallBlocksAtOnce();

} // namespace platform
