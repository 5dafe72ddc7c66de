// render_survival_graphs: the graph requests of one plot kind, one graph
// per panel (individual and overlay layouts) or panels in lattices of two
// rows (panel layout).
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/graphs/plot_transforms.h"
#include "procedure/graphs/survival_graphs.h"
#include "procedure/graphs/survival_plot_layout.h"
#include "procedure/proc_state.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

// Fixed number of rows in a lattice. With one or two columns, a page of the panel layout therefore
// holds two or four panels.
constexpr int32_t kLatticeRows = 2;

// Fixed texts of one plot kind. Titles and default time names are message numbers resolved when a
// graph is built, while name and y are literal text.
struct KindTexts {
  const char* name;   // PROP_NAME of the graph
  int32_t title;      // PROP_TITLE (MSGSET_COMMON)
  const char* y;      // yName
  int32_t default_t;  // default tName (MSGSET_COMMON)
  int32_t plot_name;  // which NAME= text names it (ProcState::plot_names)
};
// Indexed directly by SurvivalPlotKind, so the rows must stay in enum order and a new kind needs a
// row here. Survival and failure share plot name 0, so one NAME= text serves both.
constexpr KindTexts kKinds[] = {
    {"SurvivalPlot", 3165, "Survival Probability", 3161, 0},
    {"FailurePlot", 3166, "Failure Probability", 3162, 0},
    {"NegLogSurvivalPlot", 3251, "-log(Survival)", 3163, 1},
    {"LogNegLogSurvivalPlot", 3252, "log(-log(Survival))", 3164, 2},
};

// Properties of one MSG_RENDER_GRAPH, dynamic variables as name/value pairs.
class GraphProps {
 public:
  // Adds a property that stands on its own, without the name entry that pair() puts before a
  // dynamic variable's value.
  void add(const ObjectProperty& p) { list_.push_back(p); }
  void text(const char* name, HostString* value) { pair(name, prop_string(PROP_VALUE, value)); }
  void integer(const char* name, int32_t value) { pair(name, prop_int(PROP_VALUE, value)); }
  void number(const char* name, double value) { pair(name, prop_double(PROP_VALUE, value)); }
  // Sends everything collected so far and does not clear the list, so each graph starts with a
  // fresh GraphProps.
  int send(void* manager) {
    return object_send(manager, nullptr, MSG_RENDER_GRAPH, static_cast<int32_t>(list_.size()), list_.data());
  }

 private:
  // Pushes two entries per variable, and the value has to come directly after its name. Three
  // variables therefore add six to the count that send() passes.
  void pair(const char* name, const ObjectProperty& value) {
    list_.push_back(prop_string(PROP_DYN_NAME, host_text(name, -1)));
    list_.push_back(value);
  }
  std::vector<ObjectProperty> list_;
};

HostString* empty_text() { return host_text("", 0); }

// The name of the variable that tells the curves apart, or empty.
HostString* curve_legend(const StepOptions& s, int32_t design_kind) {
  // Stays null for a single-sample design, and when several variables form the levels, since no
  // single name then describes the curves.
  const HostVarInfo* v = nullptr;
  if (design_kind == DESIGN_STRATA && s.n_strata == 1 && s.strata_info != nullptr) v = s.strata_info[0];
  // In a stratified design the strata make the panels and the groups make the curves, so the
  // legend takes the test variable, not the stratum variable.
  if ((design_kind == DESIGN_GROUPS || design_kind == DESIGN_STRATIFIED) && s.n_test == 1 && s.test_info != nullptr)
    v = s.test_info[0];
  if (v == nullptr) return empty_text();
  return host_text(v->name, v->name_length);
}

// The name of the test whose p-value the PVALUE inset shows, so that the
// inset says which test it is; empty without a test.
HostString* test_name(const StepOptions& s, bool tested) {
  if (!tested || s.weight_name_length <= 0) return empty_text();
  // The length is kept apart from the buffer, so it is capped at the buffer's size before the text
  // is read.
  const int32_t n = std::min<int32_t>(s.weight_name_length, static_cast<int32_t>(sizeof s.weight_name));
  return host_text(s.weight_name, n);
}

}  // namespace

// Called by build_survival_plot_data after the panels' data are emitted and the MAXTIME default is
// set. Values common to all graphs are worked out first; then one of two branches sends the
// requests. State is only read here.
void render_survival_graphs(const ProcState* state, int32_t panels, int32_t curves_per_panel, void* const* data_words,
                            int kind, int32_t layout, const uint8_t* has_curve) {
  // The kind check also guards the index into kKinds below. Results may still be null; the graphs
  // are then rendered as untested.
  if (state == nullptr || state->output_manager == nullptr || data_words == nullptr || panels <= 0 ||
      kind < PLOT_KIND_SURVIVAL || kind > PLOT_KIND_LOG_NEG_LOG)
    return;
  void* manager = state->output_manager;
  const KindTexts& k = kKinds[kind];
  const bool cl = state->plot_cl != 0;
  const bool survival_kind = kind == PLOT_KIND_SURVIVAL || kind == PLOT_KIND_FAILURE;
  // Confidence level in percent for the titles: alpha 0.05 gives 95.
  const HostMsgArg level = host_arg_double((1.0 - state->alpha) * 100.0);
  const PlotName& own_name = state->plot_names[k.plot_name];
  const bool named = own_name.length > 0 && own_name.text != nullptr;
  const int32_t design_kind = state->npmle_instance ? state->npmle_instance->settings.design_kind : DESIGN_SINGLE;
  const NpmleResults* results = state->results;
  const bool tested = results != nullptr && results->test != nullptr;
  // The 0 used without a test is only a filler; plot_test is 0 in the same case.
  const double p_value = tested ? results->test->p_value : 0.0;  // written by the test table
  const int32_t plot_test = tested ? state->plot_survival_pvalue : 0;
  const int32_t plot_dash = state->nodash ? 0 : 1;

  // The log-log plot's axis is log time; a MAXTIME that has no logarithm
  // (not set, or not positive) leaves the axis to the data.
  double max_time = state->maxtime;
  // Only the local copy is put on the log scale, so later kinds still find the untransformed time
  // in the state. A MAXTIME of 100 becomes about 4.605, and 0.5 becomes about -0.693, which is a
  // valid limit on this axis.
  if (kind == PLOT_KIND_LOG_NEG_LOG)
    max_time = !exponent_all_set(max_time) && max_time > 0 ? std::log(max_time) : ordinary_missing();
  // A NAME= text given for this kind replaces the kind's default time name.
  auto t_name = [&] {
    return named ? host_text(own_name.text, own_name.length) : host_msg_text(MSGSET_COMMON, k.default_t);
  };
  // The confidence-level subtitle of the survival and failure plots that
  // carry their default title.
  const bool level_subtitle = survival_kind && cl && !named;

  if (layout != LAYOUT_PANEL) {
    // Does not depend on the panel, so it is built once for all graphs of the loop. The two log
    // kinds take the survival wording.
    HostString* label = kind == PLOT_KIND_FAILURE
                            ? (cl ? host_msg_text_format(MSGSET_PROC, MSG_FAILURE_CURVE_CL_TITLE, &level, 1)
                                  : host_msg_text(MSGSET_COMMON, MSG_FAILURE_CURVE_TITLE))
                            : (cl ? host_msg_text_format(MSGSET_PROC, MSG_SURVIVAL_CURVE_CL_TITLE, &level, 1)
                                  : host_msg_text(MSGSET_COMMON, MSG_SURVIVAL_CURVE_TITLE));
    int32_t stratum_titles = 0;
    for (int32_t p = 0; p < panels; ++p) {
      // A panel that received no curve gets no graph. A null has_curve draws every panel.
      if (has_curve != nullptr && !has_curve[p]) continue;
      GraphProps g;
      g.add(prop_string(PROP_NAME, host_text(k.name, -1)));
      g.add(prop_string(PROP_LABEL, label));
      g.add(prop_string(PROP_TITLE, host_msg_text(MSGSET_COMMON, k.title)));
      g.add(prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.Survival", -1)));
      // Passes the address of this panel's word with a count of 1, so the graph sees just its own
      // data.
      g.add(prop_counted(2829, OBJ_TYPE_HANDLES, 1, &data_words[p]));
      g.integer("MultiCurves", curves_per_panel > 1 ? 1 : 0);
      g.text("yName", host_text(k.y, -1));
      g.text("xName", host_text(kind == PLOT_KIND_LOG_NEG_LOG ? "log(Time)" : "Time", -1));
      g.number("maxTime", max_time);
      g.text("tName", t_name());
      g.integer("CL", cl && survival_kind ? 1 : 0);
      // By survival_plot_panels, several panels with several curves each occur only in a
      // stratified design.
      if (panels > 1 && curves_per_panel > 1) {
        // Counts the graphs written, not the panels: if the second of three panels is empty, the
        // other two are numbered 1 and 2.
        HostMsgArg number = host_arg_int(++stratum_titles);
        g.text("StratumTitle", host_msg_text_format(MSGSET_PROC, MSG_STRATUM_TITLE, &number, 1));
      } else {
        g.text("StratumTitle", empty_text());
      }
      g.text("SecondTitle",
             level_subtitle ? host_msg_text_format(MSGSET_PROC, MSG_CL_SUBTITLE, &level, 1) : empty_text());
      g.integer("Unpack", layout == LAYOUT_INDIVIDUAL ? 1 : 0);
      g.integer("PlotTest", plot_test);
      g.integer("PlotDash", plot_dash);
      g.number("pValue", p_value);
      g.text("curveLegend", curve_legend(*state, design_kind));
      g.text("TestName", test_name(*state, tested));
      g.send(manager);
    }
    return;
  }

  // Panel layout: lattices of two rows, one column when there are exactly
  // two panels; every graph receives all panels and shows its own page.
  const int32_t columns = panels == 2 ? 1 : 2;
  const int32_t per_graph = kLatticeRows * columns;
  // Rounds up so that a partly filled last page is kept. Five panels give two columns, four per
  // graph and (5 + 3) / 4 = 2 graphs; two panels give one column and a single graph.
  const int32_t graphs = (panels + per_graph - 1) / per_graph;
  for (int32_t number = 1; number <= graphs; ++number) {
    // The level comes first and the page number second. Titles without a level start at args[1]
    // with a count of 1.
    HostMsgArg args[2] = {level, host_arg_int(number)};
    HostString* label = kind == PLOT_KIND_FAILURE
                            ? (cl ? host_msg_text_format(MSGSET_PROC, MSG_FAILURE_PANEL_CL_TITLE, args, 2)
                                  : host_msg_text_format(MSGSET_PROC, MSG_FAILURE_PANEL_TITLE, &args[1], 1))
                            : (cl ? host_msg_text_format(MSGSET_PROC, MSG_SURVIVAL_PANEL_CL_TITLE, args, 2)
                                  : host_msg_text_format(MSGSET_PROC, MSG_SURVIVAL_PANEL_TITLE, &args[1], 1));
    GraphProps g;
    g.add(prop_string(PROP_NAME, host_text(k.name, -1)));
    g.add(prop_string(PROP_LABEL, label));
    g.add(prop_string(PROP_TITLE, host_msg_text(MSGSET_COMMON, k.title)));
    g.add(prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.SurvivalPanel", -1)));
    // The count is narrowed to 16 bits; build_survival_plot_data returns early when there are more
    // than UINT16_MAX panels.
    g.add(prop_counted(2978, OBJ_TYPE_HANDLES, static_cast<uint16_t>(panels), data_words));
    g.text("yName", host_text(k.y, -1));
    g.integer("nRows", kLatticeRows);
    g.integer("nColumns", columns);
    g.integer("MultiCurves", curves_per_panel > 1 ? 1 : 0);
    g.text("HeaderDisplay", host_text(panels == 1 ? "NAMEVALUE" : "VALUE", -1));
    // Page number counted from 1. Since the data are the same for every page, this is what tells
    // the graphs apart.
    g.integer("PanelNum", number);
    g.number("maxTime", max_time);
    g.text("tName", t_name());
    g.integer("plotCL", cl ? 1 : 0);
    g.integer("plotLegend", cl ? 1 : 0);
    g.integer("PlotTest", plot_test);
    g.number("pValueDisplay", p_value);
    g.text("labelCL", host_msg_text_format(MSGSET_PROC, MSG_CL_SUBTITLE, &level, 1));
    HostString* second = empty_text();
    // A lone panel's subtitle takes both the level and the page number; with more panels it takes
    // the level alone.
    if (level_subtitle)
      second = panels == 1 ? host_msg_text_format(MSGSET_PROC, MSG_CL_PANEL_SUBTITLE, args, 2)
                           : host_msg_text_format(MSGSET_PROC, MSG_CL_SUBTITLE, &level, 1);
    g.text("SecondTitle", second);
    g.text("curveLegend", curve_legend(*state, design_kind));
    g.integer("PlotDash", plot_dash);
    g.text("TestName", test_name(*state, tested));
    g.send(manager);
  }
}
