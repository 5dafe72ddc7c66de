// How much memory there is for the process: the machine's physical memory,
// or its limit on the address space (ulimit -v) when that is lower. Work
// whose memory is known before it starts and exceeds this cannot be done
// and is refused with the figure, rather than run until an allocation
// fails. Shared by the host's extensions and the deliverables.
#pragma once

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

// Bytes; a very large number where the system cannot be asked.
inline double memory_there_is() {
  double bytes = 1e300;
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) bytes = static_cast<double>(pages) * static_cast<double>(page);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY && static_cast<double>(as.rlim_cur) < bytes)
    bytes = static_cast<double>(as.rlim_cur);
#endif
  return bytes;
}
