/*
 * Sets glibc's size limit for fast lists to zero, which turns them off.
 */
#include "platform/system/small_block_freeing.h"

#include <malloc.h>

namespace platform {

void freeSmallBlocksAtOnce()
{
#if defined(__GLIBC__)
    ::mallopt(M_MXFAST, 0);
#endif
}

} // namespace platform
