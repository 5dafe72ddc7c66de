// Reading option entries and reporting checks of the statement interpretation.
#include "procedure/statements/statement_support.h"

#include <cmath>

#include "hostif/statement.h"
#include "procedure/proc_state.h"
#include "support/host/host_access.h"

double option_number(const StatementNode* node, int k, double fallback) {
  const OptionEntry* e = statement_entry(node, k);
  return (e && e->given) ? e->number : fallback;
}

bool option_given(const StatementNode* node, int k) {
  const OptionEntry* e = statement_entry(node, k);
  return e && e->given;
}

void proc_message(int number, const HostMsgArg* args, int nargs) { host_message(MSGSET_PROC, number, args, nargs); }

void proc_refuse(ProcState* state, int number, int code, const HostMsgArg* args, int nargs) {
  if (number != 0) proc_message(number, args, nargs);
  proc_raise_rc(state, code);
  host_step_exit(code, 0);
}

bool option_int32(ProcState* state, const StatementNode* node, int k, int32_t fallback, const char* option, int64_t low,
                  int64_t high, int32_t* out) {
  *out = fallback;
  if (!option_given(node, k)) return true;
  double v = option_number(node, k, 0.0);
  double t = std::trunc(v);
  // NaN and values beyond the field fail the comparison and are refused, so
  // no value is ever wrapped into the 32-bit field.
  if (!(t >= static_cast<double>(low) && t <= static_cast<double>(high))) {
    HostMsgArg args[4] = {host_arg_double(v), host_arg_text(option), host_arg_int(low), host_arg_int(high)};
    proc_refuse(state, MSG_VALUE_OUT_OF_RANGE, STEP_RC_INVALID, args, 4);
    return false;
  }
  *out = static_cast<int32_t>(t);
  return true;
}
