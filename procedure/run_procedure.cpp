// The procedure step: set-up, the BY-group loop and the step-end clean-up.
#include <new>

#include "procedure/module_entry.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host/host_access.h"

namespace {

// The BY-group pass mode of the data-set service.
constexpr int kByGroupPass = 70;
// Initial size and increment of a BY group's pool.
constexpr size_t kGroupPoolBytes = 8192;

// The step's ProcState, from the procedure-context block of the host step.
ProcState* step_state() {
  if (!g_host || !g_host->step || !g_host->step->procedure) return nullptr;
  return static_cast<ProcState*>(g_host->step->procedure->proc_state);
}

}  // namespace

int setup_procedure(ProcState* state) {
  // Value-initialised: every part takes its members' initialisers (zero,
  // null, false) and its padding is zeroed as well.
  ::new (static_cast<void*>(state)) ProcState();
  interpret_statements(state);
  open_output_manager(state);
  return 0;
}

int run_procedure(void*) {
  create_parse_context();
  // The state outlives this frame: the host runs on_step_cleanup after the
  // main routine has returned, so it lives in the step's parse pool.
  auto* state = static_cast<ProcState*>(host_pool_alloc(g_host->parse_pool, sizeof(ProcState), HOST_BLOCK_ZEROED));
  if (!state) return host_step_exit(STEP_RC_NO_MEMORY, 0);
  g_host->step->procedure->proc_state = state;
  setup_procedure(state);
  // setup_procedure zeroed the state; interpretation has set the slot again
  // (or not, when it failed early): make sure the clean-up finds it.
  g_host->step->procedure->proc_state = state;

  if (state->time_statement) {
    if (prepare_input_variables(state) != 0) return host_step_exit(STEP_RC_INVALID, 0);
    host_ds_start_pass(state->input, kByGroupPass);
    while (host_ds_next(state->input)) {
      state->group_pool = host_pool_create(kGroupPoolBytes, kGroupPoolBytes, 4);
      if (!state->group_pool) host_step_exit(STEP_RC_NO_MEMORY, 0);
      if (read_group_observations(state) != 0) host_step_exit(STEP_RC_NO_DATA, 0);
      if (state->printing) write_data_info_table(state);
      if (run_estimation(state) == 0 && state->printing) {
        bool graphs = state->graphs_on;
        if (!state->nosummary && write_censored_summary(state) != 0) graphs = false;
        if (graphs) {
          write_survival_plots(state);
          write_bandwidth_plots(state);
        }
      }
      host_pool_destroy(state->group_pool);
      state->group_pool = nullptr;
      release_row_container(state);
    }
  }
  return host_step_exit(state->step_rc, 0);
}

void on_step_cleanup() {
  ProcState* state = step_state();
  if (!state) return;
  if (state->imputation_seed != 0) set_random_seed(&state->imputation_seed, 2);
  if (state->boot_seed != 0) set_random_seed(&state->boot_seed, 2);
  release_estimation(state);
  // A step that ends inside a BY group leaves that group's rows and pool.
  release_row_container(state);
  if (state->group_pool) {
    host_pool_destroy(state->group_pool);
    state->group_pool = nullptr;
  }
  if (state->rowstore) {
    state->rowstore->release(state->rowstore);
    state->rowstore = nullptr;
  }
  release_output_manager(state);
}
