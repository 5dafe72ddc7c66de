// The continuable floating-point error signal (see fp_raise.h).
#include "support/portable/fp_raise.h"

#include <atomic>

namespace {
// One handler for all threads of this deliverable; installed once by the
// host at start-up, read on every raise.
std::atomic<FpErrorHandler> g_fp_handler{nullptr};
}  // namespace

extern "C" FpErrorHandler fp_raise_set_handler(FpErrorHandler handler) { return g_fp_handler.exchange(handler); }

void fp_raise(uint32_t code) {
  FpErrorHandler handler = g_fp_handler.load(std::memory_order_acquire);
  if (handler) handler(code);
}
