// Wrappers of the parser services (table 31) and of the table-30 services
// that the statement driver uses.
#include "support/host/host_access_parser.h"

namespace {
const ParserServices* parser() { return host_table<ParserServices>(HOST_TABLE_PARSER); }
const RuntimeServices* runtime() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }
}  // namespace

ParserTokenStream* host_token_stream() { return parser()->token_stream(); }
const ParserToken* host_current_token(ParserTokenStream* stream) { return parser()->current_token(stream); }
const ParserToken* host_next_token(ParserTokenStream* stream, const ParserToken* previous,
                                   const GrammarDescriptor* grammar) {
  return parser()->next_token(stream, previous, grammar);
}
int host_stream_get_flag(ParserTokenStream* stream, int flag) { return parser()->stream_get_flag(stream, flag); }
void host_stream_set_flag(ParserTokenStream* stream, int flag, int value) {
  parser()->stream_set_flag(stream, flag, value);
}
void host_stream_attach_buffer(ParserTokenStream* stream, void* buffer) {
  parser()->stream_attach_buffer(stream, buffer);
}
int host_run_statement_parser(GrammarDescriptor* grammar, ParseContext* context, int mode, StatementHookBlock* hooks,
                              void* reserved1, void* reserved2) {
  return parser()->run_statement_parser(grammar, context, mode, hooks, reserved1, reserved2);
}
int host_list_count(const void* list) { return parser()->list_count(list); }
int host_list_item_text(const void* list, int index, const char** text, int32_t* length) {
  return parser()->list_item_text(list, index, text, length);
}
int host_token_text(const ParserToken* token, char* buffer, int size, int mode) {
  return parser()->token_text(token, buffer, size, mode);
}
double host_token_number(const ParserToken* token) { return parser()->token_number(token); }

int64_t host_t30_s116(int a) { return runtime()->t30_s116(a); }
int64_t host_t30_s117(int a) { return runtime()->t30_s117(a); }
void host_t30_s118(SessionRecord* session, void* area8) { runtime()->t30_s118(session, area8); }
int64_t host_t30_s119(int a) { return runtime()->t30_s119(a); }
void host_t30_s132(SessionRecord* session, StepContext* step, HostInstance* host, StepContext* step2) {
  runtime()->t30_s132(session, step, host, step2);
}
void host_t30_s108(int a, int b) { runtime()->t30_s108(a, b); }
int host_pool_create_in(HostPool** out, int parent, size_t block, uint32_t flags, SessionRecord* session) {
  return runtime()->pool_create_in(out, parent, block, flags, session);
}
void host_upcase_text(char* text, size_t n) { runtime()->upcase_text(text, n); }
