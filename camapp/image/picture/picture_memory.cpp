#include "image/picture/picture_memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace tarn::app {

void keepPictureMemory() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Both fixed: setting either one alone turns off the allocator's own
    // adjustment and leaves the mapping threshold at 128 KiB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace tarn::app
