// model_stmt_action: the semantic actions of model statements. This build
// carries the action that the CENSURV grammar issues (11, at the start of a
// CLASS statement); the effect actions of other grammars come with the effect
// chain.
#include "design/model_stmt/model_statement.h"
#include "support/host_access.h"
#include "support/statements/parse_context.h"

namespace {
constexpr int kMaxActionCode = 17;
constexpr int kMsgStatementAfterEffects = 5;
}  // namespace

int model_stmt_action(void*, const ParserToken*, const ParserActionRecord* record) {
  ParseContext* pc = current_parse_context();
  if (!pc || pc->status != 0 || !pc->model_state || !record) return pc ? pc->status : 0;
  ModelStatementState* s = pc->model_state;
  if (record->code > kMaxActionCode) return 0;
  s->action_code = record->code;
  switch (record->code) {
    case MODEL_ACTION_CLASS_STATEMENT:
      // A CLASS (or DIRECT) statement may not follow effects.
      if (s->chain_head) {
        const char* what = s->factors_entry ? "FACTORS" : (s->list_selector == 1 ? "CLASS" : "DIRECT");
        HostMsgArg arg = host_arg_text(what);
        host_message(MSGSET_DESIGN, kMsgStatementAfterEffects, &arg, 1);
        pc->status = STEP_RC_INVALID;
        return STEP_RC_INVALID;
      }
      return 0;
    default:
      return 0;
  }
}
