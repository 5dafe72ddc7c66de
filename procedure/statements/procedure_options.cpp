// The procedure statement's estimation options: METHOD=, CONFTYPE=, the
// confidence levels, MAXTIME=, the seeds and resampling counts and the
// iteration settings, each with its default and check.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "public/estimation_defaults.h"
#include "hostif/message_ids.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "support/math/probability.h"
#include "hostif/missing_value.h"

namespace {

constexpr double kDefaultAlpha = 0.05;
// The bootstrap seed is drawn from a copy of the imputation seed and spread
// over 1 .. 1e9, as the clock seeds are.
constexpr double kDerivedSeedScale = 1e9;

constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

struct MethodName {
  int32_t em_steps, icm_steps;
  const char* name;
};
// METHOD= 1 EM, 2 ICM, 3 EMICM.
constexpr MethodName kMethods[] = {
    {1, 0, "EM"},
    {0, 1, "ICM"},
    {1, 1, "EMICM"},
};
// CONFTYPE= 1 .. 5, 8 characters each.
constexpr const char* kConfTypeNames[] = {"LINEAR  ", "ASINSQRT", "LOGLOG  ", "LOG     ", "LOGIT   "};

void read_method_and_conftype(ProcState* state, const StatementNode* proc) {
  double m = option_number(proc, PROC_ENTRY_METHOD, double{METHOD_EMICM});
  state->method = (m >= double{METHOD_EM} && m <= double{METHOD_EMICM}) ? static_cast<int32_t>(m) : METHOD_EMICM;
  const MethodName& mn = kMethods[state->method - 1];
  state->em_steps = mn.em_steps;
  state->icm_steps = mn.icm_steps;
  state->method_name_length = static_cast<int32_t>(std::strlen(mn.name));
  std::memset(state->method_name, 0, sizeof state->method_name);
  std::memcpy(state->method_name, mn.name, static_cast<size_t>(state->method_name_length));

  double c = option_number(proc, PROC_ENTRY_CONFTYPE, double{CONFTYPE_LOGLOG});
  state->conftype =
      (c >= double{CONFTYPE_LINEAR} && c <= double{CONFTYPE_LOGIT}) ? static_cast<int32_t>(c) : CONFTYPE_LOGLOG;
  std::memcpy(state->conftype_name, kConfTypeNames[state->conftype - 1], sizeof state->conftype_name);
}

// A level in (0, 1], else the message and 0.05.
double checked_alpha(double a, int message) {
  if (!(a > 0.0 && a <= 1.0)) {
    proc_message(message);
    return kDefaultAlpha;
  }
  return a;
}

void read_levels(ProcState* state, const StatementNode* proc) {
  state->alpha = checked_alpha(option_number(proc, PROC_ENTRY_ALPHA, kDefaultAlpha), MSG_ALPHA_RANGE);
  state->z_alpha = normal_quantile(1.0 - 0.5 * state->alpha);
  state->alphaqt = checked_alpha(option_number(proc, PROC_ENTRY_ALPHAQT, state->alpha), MSG_ALPHAQT_RANGE);
  state->z_alphaqt = normal_quantile(1.0 - 0.5 * state->alphaqt);
}

void read_maxtime(ProcState* state, const StatementNode* proc) {
  state->maxtime = option_number(proc, PROC_ENTRY_MAXTIME, ordinary_missing());
  if (!is_host_missing(state->maxtime) && !(state->maxtime > 0.0)) {
    // A time axis must end above 0 (the graphs take logarithms of it): the
    // value is dropped and the graphs choose their own end.
    proc_message(MSG_MAXTIME_NOT_POSITIVE);
    state->maxtime = ordinary_missing();
  }
}

// A resampling count: below 1 (however far) gives the message and the default; a
// count beyond the 32-bit field is refused, naming the range of counts.
int32_t resample_count(ProcState* state, const StatementNode* proc, int k, const char* option, int message) {
  if (option_given(proc, k) && std::trunc(option_number(proc, k, 0.0)) < 1.0) {
    proc_message(message);
    return NPMLE_DEFAULT_RESAMPLES;
  }
  int32_t n = NPMLE_DEFAULT_RESAMPLES;
  option_int32(state, proc, k, NPMLE_DEFAULT_RESAMPLES, option, 1, kI32Max, &n);
  return n;
}

// SEED= of IMPUTATION or BOOT into *seed: a positive seed within the
// extension generator's range replaces it; not given or not positive gives
// the note `note` (the seed stays); a seed above the generator's range is
// refused (its draws would all fail).
void given_seed(ProcState* state, const StatementNode* proc, int k, const char* option, int note, int32_t* seed) {
  double v = option_number(proc, k, 0.0);
  double t = std::trunc(v);
  if (!option_given(proc, k) || !(t > 0.0)) {
    proc_message(note);
    return;
  }
  if (!(t <= static_cast<double>(EXTENSION_SEED_MAX))) {
    HostMsgArg args[3] = {host_arg_double(v), host_arg_text(option), host_arg_int(EXTENSION_SEED_MAX)};
    proc_refuse(state, MSG_SEED_OUT_OF_RANGE, STEP_RC_INVALID, args, 3);
    return;
  }
  *seed = static_cast<int32_t>(t);
}

void read_seeds_and_counts(ProcState* state, const StatementNode* proc) {
  // A clock seed, published as SYSRANDOM.
  state->imputation_seed = 0;
  set_random_seed(&state->imputation_seed, 1);
  state->nimse = state->nimtest = NPMLE_DEFAULT_RESAMPLES;
  if (state->imputation) {
    given_seed(state, proc, PROC_ENTRY_IMPUTE_SEED, "SEED=", MSG_IMPUTE_SEED_DRAWN, &state->imputation_seed);
    state->nimse = resample_count(state, proc, PROC_ENTRY_NIMSE, "NIMSE=", MSG_IMPUTATIONS_BELOW_1);
    state->nimtest = resample_count(state, proc, PROC_ENTRY_NIMTEST, "NIMTEST=", MSG_IMPUTATIONS_BELOW_1);
  }
  // Derived from a copy, so the imputation seed itself is not advanced and a
  // given imputation SEED= makes the bootstrap reproducible.
  int32_t copy = state->imputation_seed;
  double u = uniform_mcg_next(&copy);
  state->boot_seed = static_cast<int32_t>(std::floor(u * kDerivedSeedScale) + 1.0);
  state->nboot = NPMLE_DEFAULT_RESAMPLES;
  if (state->boot) {
    given_seed(state, proc, PROC_ENTRY_BOOT_SEED, "SEED=", MSG_BOOT_SEED_DERIVED, &state->boot_seed);
    state->nboot = resample_count(state, proc, PROC_ENTRY_NBOOT, "NBOOT=", MSG_NBOOT_BELOW_1);
  }
}
}  // namespace

void read_procedure_options(ProcState* state) {
  const StatementNode* proc = state->proc_statement;
  read_method_and_conftype(state, proc);
  read_levels(state, proc);
  read_maxtime(state, proc);
  read_seeds_and_counts(state, proc);
  option_int32(state, proc, PROC_ENTRY_MAXITER, NPMLE_DEFAULT_MAX_ITERATIONS, "MAXITER=", 0, kI32Max, &state->max_iter);
  state->tollike = option_number(proc, PROC_ENTRY_TOLLIKE, NPMLE_DEFAULT_TOL_LOGLIKE);
  state->singular = option_number(proc, PROC_ENTRY_SINGULAR, NPMLE_DEFAULT_SINGULAR_TOL);
}
