// The estimation of one BY group: the vqnpmle instance over the group's
// rows, its journal replayed into the log after every call, and the curves'
// OUTSURV= rows and tables.
#include <cstring>

#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "procedure/differences/survival_differences.h"
#include "procedure/estimation_driver/output_groups.h"
#include "procedure/outdata/output_rows.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "procedure/tables/estimate_tables.h"
#include "procedure/tables/test_tables.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/journal/journal_flush_to_log.h"
#include "support/host/host_access_output.h"

namespace {

constexpr char16_t kExtensionName[] = u"vqnpmle";
constexpr size_t kExtensionNameUnits = 7;
// Heading levels of the stratum and group lines.
constexpr int32_t kStratumLevel = 3;
constexpr int32_t kGroupLevel = 4;
constexpr size_t kLabelBytes = 256;

// The settings block of the first BY group, from the step's options.
NpmleSettings first_settings(const ProcState* s) {
  NpmleSettings b{};
  b.bootstrap_on = s->boot;
  b.bootstrap_resamples = s->nboot;
  b.bootstrap_seed = s->boot_seed;
  b.imputation_on = 1;
  b.imputations = s->nimse;
  b.test_draws = s->nimtest;
  b.seed = s->imputation_seed;
  b.second_seed = s->subsampling_seed;
  b.max_iterations = s->max_iter;
  b.tol_loglike = s->tollike;
  b.singular_tol = s->singular;
  b.scores_wanted = s->outscore_writer != nullptr ? 1 : 0;
  b.weight_type = s->weight;
  b.fh_p = s->fh_p;
  b.fh_q = s->fh_q;
  b.test_no_draws = s->test_without_draws;
  b.use_em = s->em_steps;
  b.use_icm = s->icm_steps;
  b.method = s->method;
  b.cv_subsamples = s->cv_subsamples;
  b.leave_one_out = s->leave_one_out;
  b.bandwidth_mode = s->bandwidth_mode;
  b.hazard = s->hazard;
  b.rows = static_cast<RowTable*>(s->row_container);
  b.strata_levels = s->strata_levels;
  b.group_levels = s->group_levels;
  b.strata_vars = s->n_strata;
  b.group_vars = s->n_test;
  b.use_defaults = 0;
  return b;
}

// Replays the journal and applies the instance's worst severity to the step
// code (`worst` keeps its value when the instance cannot tell). True when
// the instance reported an error: the caller returns 112.
bool status_rule(ProcState* state, NpmleInstance* inst, int32_t* worst) {
  journal_flush_to_log(nullptr, inst->journal, LOG_SINK_LINE_MODE);
  if (inst->get_status != nullptr) inst->get_status(inst, worst);
  if (*worst >= SEV_ERROR) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return true;
  }
  if (*worst == SEV_WARNING) proc_raise_rc(state, STEP_RC_WARNING);
  return false;
}

// The label of a level record as a host string (cut at its buffer).
HostString* level_label(const LevelRecord* records, int32_t index) {
  if (records == nullptr || index < 0 || records[index].label == nullptr) return host_text("", 0);
  int32_t n = records[index].label_length;
  if (n < 0) n = 0;
  if (n > static_cast<int32_t>(kLabelBytes)) n = static_cast<int32_t>(kLabelBytes);
  return host_text(records[index].label, n);
}

// The Stratum group of the curves being written: opened at a stratum's
// first curve and kept open for the stratum's other groups, so that the
// stratum's heading comes once before all of them.
struct OpenStratum {
  void* group = nullptr;
  int32_t stratum = -1;
  void close() {
    close_output_group(group);
    group = nullptr;
    stratum = -1;
  }
};

// The tables of one curve inside its Stratum and Group groups.
void write_curve_tables(ProcState* state, const SampleEstimate* c, OpenStratum* open_stratum, bool* stratum_opened,
                        bool* group_opened) {
  void* group_group = nullptr;
  if (state->n_strata > 0 && (open_stratum->group == nullptr || open_stratum->stratum != c->stratum)) {
    open_stratum->close();
    HostMsgArg n = host_arg_int(c->stratum + 1);
    HostString* label = host_msg_text_format(MSGSET_PROC, MSG_STRATUM_OUTPUT_LABEL, &n, 1);
    open_stratum->group =
        open_output_group(state, "Stratum%i", c->stratum + 1, label, c->stratum + 1, true, "Stratum Id");
    open_stratum->stratum = c->stratum;
    set_heading_attributes(state, kStratumLevel, level_label(state->strata_levels, c->stratum));
    *stratum_opened = true;
  } else if (state->n_strata > 0) {
    // The stratum's heading line stood above its first curve; the output
    // shows a group's headings afresh, so it goes before the next ones.
    clear_heading_attribute(state, kStratumLevel);
  }
  if (state->n_test > 0) {
    HostMsgArg n = host_arg_int(c->group + 1);
    HostString* label = host_msg_text_format(MSGSET_PROC, MSG_GROUP_OUTPUT_LABEL, &n, 1);
    group_group = open_output_group(state, "Group%i", c->group + 1, label, c->group + 1, true, "Group Id");
    set_heading_attributes(state, kGroupLevel, level_label(state->group_levels, c->group));
    *group_opened = true;
  }
  int rc = 0;
  if (state->ithistory) rc = write_iteration_history(state, c);
  if (rc == 0 && !state->notable) {
    rc = write_probability_estimates(state, c);
    if (rc == 0 && state->showti) rc = write_turnbull_intervals(state, c);
  }
  if (rc == 0 && !state->notable && c->imp_var != nullptr) write_quartiles(state, c);
  // Only the inner group: the Stratum group stays open for the stratum's
  // next curve (closing it would close the Group group with it).
  close_output_group(group_group);
}

}  // namespace

int run_estimation(ProcState* state) {
  NpmleSettings block{};
  NpmleInstance* inst = state->npmle_instance;
  const bool first_group = inst == nullptr;
  if (first_group) {
    if (state->npmle_extension == nullptr) {
      ExtensionHandle* h = kernel_load_extension(kExtensionName, kExtensionNameUnits);
      state->npmle_extension = reinterpret_cast<NpmleExtension*>(h);
      if (state->npmle_extension == nullptr) {
        host_log_printf("%%3zProblem loading vq-extension vqnpmle.");
        host_step_exit(STEP_RC_NO_EXTENSION, 0);
        return STEP_RC_NO_EXTENSION;
      }
    }
    block = first_settings(state);
    NpmleExtension* ext = state->npmle_extension;
    inst = ext->instance_create != nullptr ? ext->instance_create(&block) : nullptr;
    if (inst == nullptr) {
      host_log_printf("%%3zProblem creating vqnpmle instance.");
      host_step_exit(STEP_RC_NO_EXTENSION, 0);
      return STEP_RC_NO_EXTENSION;
    }
    state->npmle_instance = inst;
    state->results = inst->results;
  } else {
    // Later groups keep the first group's settings, with this group's data.
    if (inst->get_settings != nullptr) inst->get_settings(inst, &block);
    block.rows = static_cast<RowTable*>(state->row_container);
    block.strata_levels = state->strata_levels;
    block.group_levels = state->group_levels;
    int rc = inst->reset != nullptr ? inst->reset(inst, &block) : 1;
    if (rc != 0) return rc;
    state->results = inst->results;
  }

  int32_t worst = 0;
  int rc = inst->load_observations != nullptr ? inst->load_observations(inst) : 1;
  if (status_rule(state, inst, &worst)) return STEP_RC_ERROR;
  if (rc != 0) return rc;
  // The instance has filed every row in tables of its own, and nothing reads
  // the group's container after the load: its memory (48 bytes a row) goes
  // back now, for the estimation's tables to use.
  release_row_container(state);
  // Neither the instance's settings nor their copy here may keep pointing at
  // the released table.
  inst->settings.rows = nullptr;
  if (inst->get_settings != nullptr) inst->get_settings(inst, &block);
  block.rows = nullptr;
  // A test was asked for and none can be made: a WARNING, as for a group
  // that a stratum lacks.
  if (state->test_statement != nullptr && block.test_state == TEST_ONE_GROUP) {
    host_message(MSGSET_PROC, MSG_ONE_GROUP_NO_TEST);
    proc_raise_rc(state, STEP_RC_WARNING);
  }

  rc = inst->estimate != nullptr ? inst->estimate(inst, state->results) : 1;
  if (status_rule(state, inst, &worst)) return STEP_RC_ERROR;
  if (rc != 0) return rc;
  const NpmleResults* results = state->results;
  if (results == nullptr || results->estimates == nullptr) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }

  const bool printing = state->printing != 0;
  void* top = printing ? open_output_group(state, "NonparametricEstimation", 0,
                                           host_msg_text(MSGSET_PROC, MSG_ESTIMATION_OUTPUT_LABEL), 0, false, nullptr)
                       : nullptr;
  bool stratum_opened = false, group_opened = false;
  OpenStratum open_stratum;
  for (int32_t k = 0; k < results->samples; ++k) {
    const SampleEstimate* c = &results->estimates[k];
    if (c->m <= 0) continue;  // a cell without intervals shows nothing
    if (state->outsurv_writer != nullptr) write_outsurv_rows(state, c);
    if (printing) write_curve_tables(state, c, &open_stratum, &stratum_opened, &group_opened);
  }
  open_stratum.close();
  if (printing) {
    if (stratum_opened) clear_heading_attribute(state, kStratumLevel);
    if (group_opened) clear_heading_attribute(state, kGroupLevel);
    close_output_group(top);
  }

  // The test of equality of survival, its tables and the OUTSCORE= rows.
  if (block.test_state != TEST_POSSIBLE || state->notest) return 0;
  rc = inst->test != nullptr ? inst->test(inst, state->results) : 1;
  if (status_rule(state, inst, &worst)) return STEP_RC_ERROR;
  // A test that could not be made (its note is in the log now) costs the
  // group only its test tables and OUTSCORE= rows: the estimates stand, and
  // their summary and graphs are still written.
  if (rc != 0) return 0;
  if (printing) {
    void* comparisons = open_output_group(state, "SurvivalComparisons", 0,
                                          host_msg_text(MSGSET_PROC, MSG_COMPARISONS_OUTPUT_LABEL), 0, false, nullptr);
    rc = write_homogeneity_tests(state);
    if (rc != 0) {
      close_output_group(comparisons);
      return rc;
    }
    if (state->trend) write_trend_tests(state);
    if (state->mc_request != nullptr) write_survival_differences(state);
    close_output_group(comparisons);
  }
  if (state->outscore_writer != nullptr) {
    // The strata of the test loop as the instance's own settings give them.
    const NpmleSettings& st = inst->settings;
    rc = write_outscore_rows(state, st.test_first, st.test_end, state->results->scores);
    if (rc != 0) return rc;
  }
  return 0;
}

void release_estimation(ProcState* state) {
  if (state->npmle_instance != nullptr) {
    if (state->npmle_instance->destroy != nullptr) state->npmle_instance->destroy(state->npmle_instance);
    state->npmle_instance = nullptr;
  }
  state->results = nullptr;
  if (state->npmle_extension != nullptr) {
    ExtensionHandle* h = &state->npmle_extension->base;
    if (h->release != nullptr) h->release(h);
    state->npmle_extension = nullptr;
  }
}
