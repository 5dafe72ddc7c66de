// Wrappers of the host services that statement parsing uses: table 31 (the
// parser, its token stream and lists) and the parse-context values of
// table 30. Each marks the table's usage flag (host_table).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/services/parser_services.h"
#include "hostif/statement.h"
#include "support/host/host_access.h"

// ---- table 31: parser ----------------------------------------------------
ParserTokenStream* host_token_stream();
const ParserToken* host_current_token(ParserTokenStream* stream);
const ParserToken* host_next_token(ParserTokenStream* stream, const ParserToken* previous,
                                   const GrammarDescriptor* grammar);
int host_stream_get_flag(ParserTokenStream* stream, int flag);
void host_stream_set_flag(ParserTokenStream* stream, int flag, int value);
void host_stream_attach_buffer(ParserTokenStream* stream, void* buffer);
int host_run_statement_parser(GrammarDescriptor* grammar, ParseContext* context, int mode, StatementHookBlock* hooks,
                              void* reserved1, void* reserved2);
int host_list_count(const void* list);
int host_list_item_text(const void* list, int index, const char** text, int32_t* length);
int host_token_text(const ParserToken* token, char* buffer, int size, int mode);
double host_token_number(const ParserToken* token);

// ---- table 30: values kept in the parse context, pools, upper case -----------
// The host's part of a new parse context: s132 takes the running step, s118
// fills an 8-byte area and s116/s117/s119 give values the context keeps. Their
// meaning is the host's; the module only stores them (create_parse_context).
int64_t host_t30_s116(int a);
int64_t host_t30_s117(int a);
void host_t30_s118(SessionRecord* session, void* area8);
int64_t host_t30_s119(int a);
void host_t30_s132(SessionRecord* session, StepContext* step, HostInstance* host, StepContext* step2);
void host_t30_s108(int a, int b);
int host_pool_create_in(HostPool** out, int parent, size_t block, uint32_t flags, SessionRecord* session);
void host_upcase_text(char* text, size_t n);
