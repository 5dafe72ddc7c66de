#include "host/core/heap_settings.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace halvex {

void keep_freed_blocks_in_heap() {
#if defined(__GLIBC__)
  // No block is mapped on its own (a request the heap cannot grow to, as on
  // a thread's heap beyond its size, is still mapped), and the top of the
  // heap is not given back while the run goes on.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace halvex
