// How a long-running service keeps its memory from growing with the largest
// input it has seen.
#pragma once

namespace VELMAR_COMMON {

// Large blocks (128 KiB and more) come from their own mappings, so a large
// frame's buffer goes back to the system when it is freed rather than staying
// in the heap. Once per process; later calls do nothing.
void KeepLargeBuffersOutOfTheHeap();

} // namespace VELMAR_COMMON
