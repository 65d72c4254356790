#include "common/SystemUtils/MemoryPolicy.h"

#include <malloc.h>

#include <mutex>

namespace VELMAR_COMMON {

void KeepLargeBuffersOutOfTheHeap()
{
    static std::once_flag once;
    // A fixed threshold also stops the allocator from raising it after the
    // first large block is freed, which would keep later ones in the heap.
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

} // namespace VELMAR_COMMON
