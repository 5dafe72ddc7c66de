// The procedure's statement hooks. A syntax or semantic error of a statement
// leaves a non-zero status in the ParseContext; the statement's end (or the
// start of the next statement) then ends the step with 3000.
#include <cstdint>

#include "procedure/grammar/grammar_descriptor.h"
#include "support/host/host_access.h"
#include "support/host/host_access_parser.h"

namespace {
ParseContext* parse_context() { return g_host->step->procedure->parse_context; }
}  // namespace

int on_statement_start() {
  ParseContext* pc = parse_context();
  // The frame field is null while a caller's hook runs at the outermost
  // level; anything else is an error word left by on_statement_end.
  if (pc->status != 0 || pc->current_hook_frame != nullptr) host_step_exit(STEP_RC_SYNTAX, 0);
  (void)host_current_token(host_token_stream());
  return 0;
}

int on_statement_end() {
  ParseContext* pc = parse_context();
  if (pc->status != 0) {
    // Kept as the error word that on_statement_start and the procedure read.
    pc->current_hook_frame = reinterpret_cast<HookFrame*>(static_cast<intptr_t>(static_cast<int64_t>(pc->status)));
    host_step_exit(STEP_RC_SYNTAX, 0);
  }
  return 0;
}
