// The host's external sort (table 472): runs a SortRequest through the
// request's own callbacks, and offers start and second callbacks over
// utility files. The table is installed by the host instance through
// halvex::sort_services() (host/core/service_getters.h).
#pragma once

struct SortRequest;

namespace halvex {

// Runs one request (the sort_run slot); 0 or a negative status.
int sort_run(SortRequest* request);

}  // namespace halvex
