// How the process's heap treats large blocks (set once, at the start of
// halvex). A run makes large arrays, frees them and makes others of like
// size: the CSV cells, then a BY group's rows, then the estimation's tables.
// By default each block above a few hundred kilobytes is mapped afresh and
// unmapped when freed, so every new one is faulted in page by page again
// (about 2 microseconds a 4 KB page here, and on many threads at once the
// faults queue on the page tables' locks). Kept in the heap, a freed block
// is used again without faults; the heap never holds more than the run's
// largest need at one time, and the system takes it all back at the end.
#pragma once

namespace halvex {

// Large blocks come from the heap and freed memory stays there for the
// next block. Nothing changes where the C library offers no such setting.
void keep_freed_blocks_in_heap();

}  // namespace halvex
