// Table 1: the host's support routines. Slot 2 is the entry that the
// procedure table publishes for the host; the module never calls it.
#pragma once
#include <cstdint>

struct SupportServices {
  uint32_t size;            // sizeof(SupportServices)
  void* slot0;              // reserved
  void* slot1;              // reserved
  int (*slot2)(void* arg);  // reached through the module's `host_support_entry`
};
