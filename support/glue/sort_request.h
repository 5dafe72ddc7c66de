// External sorts through the host's sort service, with host-callable
// entries made for every callback the sort reaches.
#pragma once
#include "hostif/services/sort_services.h"

// Runs `request` (its start callback, optional second callback, records and
// keys filled by the caller) with `host_sort_run`; returns the sort's result.
// Every entry made for it is released before returning.
int run_sort_request(SortRequest* request);

// The start entry the host calls: runs the request's start callback (kept in
// part->entries[0]), then makes an entry for each callback it installed.
// Returns the start callback's result.
int sort_callback_entry(SortHostPart* part, void* a, void* b, void* c);
