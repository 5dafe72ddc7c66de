// The module's wrappers of the host services that the glue routines use:
// session items, macro text, numbered system options, the parser-table
// calls around grid texts and the external sort. Each marks its table's
// usage flag; a slot that the host's table does not reach (an older, shorter
// table) or leaves empty counts as "not there" with the result said below.
#pragma once
#include <cstddef>

#include "hostif/services/parser_services.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/sort_services.h"

// ---- table 30 -------------------------------------------------------------
// The named item, or null (also when the host has no such service).
SessionItem* host_find_named_item(void* item_list, int kind, const char* name, size_t length);
// Length of the resolved text, or a negative status (-1 without the service).
int host_resolve_macro_text(void* macro_table, int mode, const char* text, size_t length, const char** resolved);
// 0 and the value of a numbered system option; non-zero when it is not set.
int host_get_system_option(int number, double* value);
// The macro table of a session record.
void* host_macro_table(SessionRecord* session);

// ---- table 31 -------------------------------------------------------------
// The host's calls around a resolved grid control text: before it is
// transcoded, and after (with the UTF-16 block, or null when that failed).
int host_t31_s96(void* macro_table, const char* resolved);
int host_t31_s94(void* macro_table, const char* resolved, int flags, char16_t* block);

// ---- table 472 ------------------------------------------------------------
// The sort's result, or SORT_STATUS_BAD_REQUEST without a sort service.
int host_sort_run(SortRequest* request);
// The start and second callbacks over utility files (null without them).
SortStartFn host_sort_slot5();
SortFinishFn host_sort_slot6();
