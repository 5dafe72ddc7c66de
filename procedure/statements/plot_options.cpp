// PLOTS=: which graphs are drawn, the survival plot's sub-options, the plot
// names, and the HAZARD request.
#include "public/hazard_options.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"

namespace {
// Indexes of ProcState::plot_names.
constexpr int kSurvivalName = 0;
constexpr int kLogSurvName = 1;
constexpr int kLogLogName = 2;

// Layout codes of STRATA= in entry 42.
constexpr int kCodeOverlay = -1;
constexpr int kCodePanel = -2;
constexpr int kCodeIndividual = -3;
constexpr int32_t kLayoutIndividual = 0;
constexpr int32_t kLayoutOverlaid = 1;
constexpr int32_t kLayoutPanel = 2;

// NAME= of a plot: its text and length when the name form was given.
void take_name(StatementNode* node, int k, PlotName* name) {
  const OptionEntry* e = statement_entry(node, k);
  if (!e || !e->given2 || !e->items) return;
  name->text = static_cast<const char*>(e->items);
  name->length = static_cast<int16_t>(e->count);
}

int32_t survival_layout(const StatementNode* node) {
  const OptionEntry* e = statement_entry(node, PROC_ENTRY_LAYOUT);
  switch (first_code(e)) {
    case kCodePanel:
      return kLayoutPanel;
    case kCodeIndividual:
      return kLayoutIndividual;
    case kCodeOverlay:
    default:
      return kLayoutOverlaid;
  }
}
}  // namespace

void read_plot_options(ProcState* state) {
  StatementNode* proc = state->proc_statement;
  auto flag = [proc](int f) -> uint8_t { return statement_flag(proc, f) ? 1 : 0; };

  state->graphs_on = !flag(PROC_FLAG_NONE);
  if (flag(PROC_FLAG_ALL)) {
    state->plot_hazard = state->plot_loglogs = state->plot_logsurv = state->plot_survival = 1;
  } else {
    // The survival plot is drawn unless ONLY leaves it out.
    state->plot_survival = flag(PROC_FLAG_ONLY) ? flag(PROC_FLAG_SURVIVAL) : 1;
    state->plot_failure = flag(PROC_FLAG_FAILURE);
    state->plot_logsurv = flag(PROC_FLAG_LOGSURV);
    state->plot_loglogs = flag(PROC_FLAG_LOGLOGS);
    state->plot_hazard = flag(PROC_FLAG_HAZARD);
    state->plot_cl = flag(PROC_FLAG_CL);
  }

  for (PlotName& n : state->plot_names) n = PlotName{};
  if (state->plot_survival) {
    state->plot_survival_pvalue = flag(PROC_FLAG_PVALUE);
    state->nodash = flag(PROC_FLAG_NODASH);
    take_name(proc, PROC_ENTRY_SURVIVAL_NAME, &state->plot_names[kSurvivalName]);
    state->survival_layout = survival_layout(proc);
  }
  if (state->plot_logsurv) take_name(proc, PROC_ENTRY_LOGSURV_NAME, &state->plot_names[kLogSurvName]);
  if (state->plot_loglogs) take_name(proc, PROC_ENTRY_LOGLOGS_NAME, &state->plot_names[kLogLogName]);
  if (state->plot_hazard) read_hazard_options(state, proc);
}
