// write_survival_plots: the output group of the survival graphs with one
// graph set per requested plot kind.
#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "procedure/graphs/plot_transforms.h"
#include "procedure/graphs/survival_graphs.h"
#include "procedure/graphs/survival_plot_layout.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host/host_access_output.h"

int write_survival_plots(ProcState* state) {
  if (state == nullptr || state->output_manager == nullptr) return 0;
  NpmleResults* results = state->results;
  if (results == nullptr && state->npmle_instance != nullptr) results = state->npmle_instance->results;
  void* manager = state->output_manager;
  ObjectProperty open[] = {prop_string(PROP_NAME, host_text("SurvivalPlots", -1)),
                           prop_string(PROP_LABEL, host_msg_text(MSGSET_PROC, MSG_SURVIVAL_PLOTS_LABEL)),
                           prop_double(437, 0.0), prop_flag(286, 0), prop_out_object()};
  int status = object_send(manager, nullptr, MSG_OPEN_GROUP, 5, open);
  void* group = prop_get_pointer(open[4]);

  int32_t layout = state->survival_layout;
  if (layout != LAYOUT_INDIVIDUAL && layout != LAYOUT_PANEL) layout = LAYOUT_OVERLAY;
  if (state->plot_survival)
    build_survival_plot_data(state, results, state->plot_failure ? PLOT_KIND_FAILURE : PLOT_KIND_SURVIVAL, layout);
  if (state->plot_logsurv) build_survival_plot_data(state, results, PLOT_KIND_NEG_LOG, LAYOUT_OVERLAY);
  if (state->plot_loglogs) build_survival_plot_data(state, results, PLOT_KIND_LOG_NEG_LOG, LAYOUT_OVERLAY);

  if (group == nullptr) return status;
  return object_call_slot_b(group, MSG_RELEASE, 0, nullptr);
}
