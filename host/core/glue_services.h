// Host services behind the module's grid-configuration glue: the session's
// named items (such as "_GCB_RLINK"), macro references resolved in a text,
// numbered system options, and the two parser-table calls around a resolved
// grid text. The host instance installs them into its tables with the fill
// functions below.
#pragma once
#include <cstddef>
#include <string>

struct RuntimeServices;
struct ParserServices;
struct SessionRecord;

namespace halvex {

// Fills the runtime slots find_named_item, resolve_macro_text and
// get_system_option_number, and gives `session` (when not null) the host's
// item list.
void glue_services_fill(RuntimeServices* table, SessionRecord* session);
// Fills the parser slots t31_s96 and t31_s94.
void glue_parser_fill(ParserServices* table);
// The parser slots themselves (for a table built by aggregate initialization).
int glue_t31_s96(void* macro_table, const char* resolved);
int glue_t31_s94(void* macro_table, const char* resolved, int flags, char16_t* block);

// The session's item list (the handle in SessionRecord::item_list).
void* session_item_list();
// Adds or replaces a named item; `record` stays the caller's.
void session_item_set(const std::string& name, int kind, void* record);
void session_item_remove(const std::string& name);

}  // namespace halvex
