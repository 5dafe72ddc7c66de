// The host log, for the fuzz target: lines are discarded.
#include "host/core/log.h"

namespace halvex {
void log_line(int, const char*) {}
}  // namespace halvex
