// write_hazard_plots: the kernel-smoothed hazard of every curve on a grid
// ("KernelSmoothedHazard" data) and one graph of all curves
// ("Anls.CENSURV.Graphics.SmoothedHazard") with the bandwidths in an inset.
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/graphs/axis_max_time.h"
#include "procedure/graphs/hazard_curve_labels.h"
#include "procedure/graphs/hazard_graphs.h"
#include "public/hazard_options.h"
#include "procedure/proc_state.h"
#include "support/host/host_access_output.h"
#include "support/portable/smoothed_hazard.h"
#include "support/portable/smoothing_kernels.h"

namespace {

using namespace hazard_graphs;

// The cells that the KernelSmoothedHazard columns read at every added row.
struct HazardCells {
  double stratum_num, time, haz;
  char text[3 * kTextCell];  // LotNum, Curve, BWvalue (blank-filled)
};

bool exponent_all_set(double x) { return ((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF) == 0x7FF; }

// The name of the one STRATA (or TEST) variable that tells the curves
// apart, else one blank.
HostString* curve_legend(const StepOptions& s, int32_t design_kind) {
  const HostVarInfo* v = nullptr;
  if (design_kind == DESIGN_STRATA && s.n_strata == 1 && s.strata_info != nullptr) v = s.strata_info[0];
  if (design_kind == DESIGN_GROUPS && s.n_test == 1 && s.test_info != nullptr) v = s.test_info[0];
  if (v == nullptr) return host_text(" ", 1);
  return host_text(v->name, v->name_length);
}

// Properties of the graph request: fixed ones, then dynamic name/value pairs.
struct PropertyList {
  std::vector<ObjectProperty> list;
  void add(const ObjectProperty& p) { list.push_back(p); }
  void pair(const char* name, const ObjectProperty& value) {
    list.push_back(prop_string(PROP_DYN_NAME, host_text(name, -1)));
    list.push_back(value);
  }
  void text(const char* name, std::string_view v) {
    pair(name, prop_string(PROP_VALUE, host_text(v.data(), static_cast<int32_t>(v.size()))));
  }
};

std::string numbered(const char* pattern, int32_t k) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, k);
  return buffer;
}

// The largest last finite time over the curves with intervals.
double largest_time(const NpmleResults& r) {
  double t = 0;
  for (int32_t i = 0; i < r.samples; ++i) {
    const SampleEstimate& e = r.estimates[i];
    if (e.m <= 0) continue;
    double last = e.right_ends[e.m - 1];
    if (last > kUnboundedTime) last = e.left_ends[e.m - 1];
    if (last > t) t = last;
  }
  return t;
}

}  // namespace

void write_hazard_plots(const ProcState* state, NpmleResults* results) {
  if (state == nullptr || state->output_manager == nullptr || state->hazard == nullptr || results == nullptr ||
      results->estimates == nullptr)
    return;
  void* manager = state->output_manager;
  HazardOptions* opt = state->hazard;
  const bool given = state->bandwidth_mode == BANDWIDTH_GIVEN;
  const int32_t design_kind =
      state->npmle_instance ? state->npmle_instance->settings.design_kind : static_cast<int32_t>(DESIGN_SINGLE);

  // Every output of the hazard plots goes into one group.
  ObjectProperty open[] = {prop_string(PROP_NAME, host_text("HazardPlots", -1)),
                           prop_string(PROP_LABEL, host_msg_text(MSGSET_PROC, MSG_HAZARD_PLOTS_LABEL)),
                           prop_double(437, 0.0), prop_flag(286, 0), prop_out_object()};
  object_send(manager, nullptr, MSG_OPEN_GROUP, 5, open);
  void* group = prop_get_pointer(open[4]);

  // An unknown kernel falls back to the Epanechnikov kernel.
  const SmoothingKernel* kern = smoothing_kernel(opt->kernel);
  if (kern == nullptr) kern = smoothing_kernel(KERNEL_EPANECHNIKOV);
  opt->kernel_name = host_text(kern->name, -1);
  opt->boundary_coef = kern->boundary_coef;
  opt->kernel_fn = kern->kernel_fn;

  // The curve data object and its template binding.
  HazardCells cells{};
  ObjectProperty create[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
                             prop_text(PROP_CLASS_NAME, "data", 4),
                             prop_out_object(),
                             prop_int(148, -1),
                             prop_string(PROP_NAME, host_text("KernelSmoothedHazard", -1)),
                             prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, MSG_SMOOTHED_HAZARD_TITLE))};
  object_send(manager, nullptr, MSG_CREATE_OBJECT, 6, create);
  void* data = prop_get_pointer(create[2]);
  if (data == nullptr) {
    if (group != nullptr) object_call_slot_b(group, MSG_RELEASE, 0, nullptr);
    return;
  }
  declare_column(data, COLUMN_DOUBLE, 8, &cells.stratum_num, host_msg_text(MSGSET_COMMON, MSG_CURVE_NUMBER_LABEL),
                 "StratumNum");
  declare_column(data, COLUMN_CHAR, kTextCell, cells.text, host_msg_text(MSGSET_COMMON, MSG_PANEL_LABEL), "LotNum");
  declare_column(data, COLUMN_CHAR, kTextCell, cells.text + kTextCell, host_msg_text(MSGSET_COMMON, MSG_CURVE_LABEL),
                 "Curve");
  declare_column(data, COLUMN_CHAR, kTextCell, cells.text + 2 * kTextCell,
                 host_msg_text(MSGSET_COMMON, MSG_BANDWIDTH_LABEL), "BWvalue");
  declare_column(data, COLUMN_DOUBLE, 8, &cells.time, host_msg_text(MSGSET_COMMON, MSG_TIME_LABEL), "Time");
  declare_column(data, COLUMN_DOUBLE, 8, &cells.haz, host_msg_text(MSGSET_COMMON, MSG_HAZARD_LABEL), "Haz");
  object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr);
  void* word = nullptr;
  ObjectProperty bind[] = {prop_out_object(PROP_POSITIONAL), prop_in_object(data),
                           prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.KernelSmoothedHazard", -1)),
                           prop_flag(2640, 1), prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &word)};
  object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bind);
  void* handle = prop_get_pointer(bind[0]);

  // The time axis ends at the step's MAXTIME (set by the survival graphs when not
  // given), else the largest last time of the curves.
  double max_time = largest_time(*results);
  if (!exponent_all_set(state->maxtime)) max_time = state->maxtime;

  // The bandwidth inset: its header, then a label and a value per curve.
  PropertyList inset;
  std::vector<std::string> inset_names;  // kept alive until the graph request
  if (!given) {
    inset.pair("_INSET1", prop_int(PROP_VALUE, 1));
    inset.text("_I1_VALIGN", "TOP");
    inset.text("_I1_HALIGN", "LEFT");
    inset.text("_I1_HEADER", "Bandwidth");
  }

  // One curve per sample with an estimate (and, unless given, a chosen bandwidth).
  int32_t drawn = 0;
  char bw_buffer[32];
  std::string_view bw_text;
  const int32_t points = opt->grid_points;
  for (int32_t i = 0; i < results->samples; ++i) {
    const SampleEstimate& e = results->estimates[i];
    if (e.m <= 0 || (!given && !e.selection_done)) continue;
    const double b =
        given ? (opt->bandwidths != nullptr && opt->bandwidth_count > 0 ? opt->bandwidths[0] : 0.0) : e.bandwidth;
    ++drawn;
    opt->curve_points = e.m;
    opt->centres = e.right_ends;
    opt->weights = e.hazard_ratio;
    opt->curve_upper = e.right_ends[e.m - 1] >= kUnboundedTime ? e.left_ends[e.m - 1] : e.right_ends[e.m - 1];
    opt->curve_lower = e.right_ends[0] < 0 ? e.right_ends[0] : 0.0;
    const std::string label = hazard_curve_label(*state, design_kind, e);
    bw_text = format_bandwidth(b, bw_buffer);
    cells.stratum_num = i;
    fill_cell(cells.text, {});
    fill_cell(cells.text + kTextCell, label);
    fill_cell(cells.text + 2 * kTextCell, bw_text);
    if (!given) {
      if (!label.empty()) inset.text(numbered("_LABEL%d", drawn).c_str(), label);
      inset.text(numbered("_VALUE%d", drawn).c_str(), bw_text);
    }
    if (e.hazard_ratio == nullptr || points < 2) continue;
    // The grid: the next time is the previous one plus the step.
    const double step = (opt->curve_upper - opt->curve_lower) / (points - 1);
    double t = opt->curve_lower;
    for (int32_t p = 0; p < points; ++p) {
      const double h = smoothed_hazard_at(t, b, opt);
      if (exponent_all_set(h)) break;
      cells.time = t;
      cells.haz = h;
      object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr);
      t += step;
    }
  }

  // The data go out even when no curve was drawn.
  ObjectProperty close[] = {prop_int(PROP_CLOSE_OPTION, 1)};
  object_send(data, nullptr, MSG_CLOSE_DATA, 1, close);
  ObjectProperty emit[] = {prop_in_object(handle)};
  object_send(manager, nullptr, MSG_EMIT, 1, emit);

  // One graph holds all curves.
  if (drawn > 0) {
    PropertyList g;
    g.add(prop_string(PROP_NAME, host_text("SmoothedHazard", -1)));
    g.add(prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, MSG_SMOOTHED_HAZARD_PLOT_LABEL)));
    g.add(prop_string(PROP_TITLE, host_text("Smoothed Hazard Curves", -1)));
    g.add(prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.SmoothedHazard", -1)));
    g.add(prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word));
    g.pair("NStrata", prop_int(PROP_VALUE, results->samples));
    g.pair("Kernel", prop_string(PROP_VALUE, opt->kernel_name));
    g.pair("maxTime", prop_int(PROP_VALUE, truncated_max_time(max_time)));
    g.pair("Shaz", prop_int(PROP_VALUE, 1));
    g.text("What", "Hazard");
    g.text("yName", "Estimated Hazard Rate");
    g.pair("curveLegend", prop_string(PROP_VALUE, curve_legend(*state, design_kind)));
    g.text("bw", bw_text);
    g.pair("SpecifiedBW", prop_int(PROP_VALUE, given ? 1 : 0));
    g.add(prop_counted(174, OBJ_TYPE_HANDLES_ALT, static_cast<uint16_t>(inset.list.size()),
                       inset.list.empty() ? nullptr : inset.list.data()));
    object_send(manager, nullptr, MSG_RENDER_GRAPH, static_cast<int32_t>(g.list.size()), g.list.data());
  }
  // The group closes whether or not a graph was drawn.
  if (group != nullptr) object_call_slot_b(group, MSG_RELEASE, 0, nullptr);
}
