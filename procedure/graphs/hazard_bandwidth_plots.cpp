// write_bandwidth_plots: the cross-validation curve of every sample whose
// bandwidth the estimation extension selected ("Pseudolike" data, graph
// "Anls.CENSURV.Graphics.BandwidthGrid"), then the smoothed hazard curves.
#include <cstdio>
#include <cstring>

#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "procedure/graphs/hazard_curve_labels.h"
#include "procedure/graphs/hazard_graphs.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace hazard_graphs {

void fill_cell(char* cell, std::string_view text) {
  std::memset(cell, ' ', kTextCell);
  const size_t n = text.size() < static_cast<size_t>(kTextCell) ? text.size() : kTextCell;
  if (n > 0) std::memcpy(cell, text.data(), n);
}

std::string_view format_bandwidth(double v, char (&buffer)[32]) {
  int n = std::snprintf(buffer, sizeof buffer, "%6.4g", v);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
  return {buffer, static_cast<size_t>(n)};
}

void declare_column(void* data, int32_t type, int32_t length, const void* cell, void* label, const char* name,
                    const char* column_template) {
  ObjectProperty p[6];
  int32_t n = 0;
  p[n++] = prop_int(PROP_DATA_TYPE, type);
  p[n++] = prop_int(PROP_CHAR_LENGTH, length);
  p[n++] = prop_cell(cell);
  if (label != nullptr) p[n++] = prop_string(PROP_LABEL, label);
  if (column_template != nullptr)
    p[n++] = prop_text(PROP_TEMPLATE, column_template, static_cast<uint16_t>(std::strlen(column_template)));
  p[n++] = prop_string(PROP_NAME, host_text(name, -1));
  object_send(data, nullptr, MSG_DECLARE_COLUMN, n, p);
}

}  // namespace hazard_graphs

namespace {

using namespace hazard_graphs;

// The cells that the Pseudolike columns read at every added row.
struct PseudolikeCells {
  double stratum_num, bandwidth, oy, ox, loglike;
  char curve[kTextCell];
};

void* create_pseudolike(void* manager, PseudolikeCells* c) {
  ObjectProperty p[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
                        prop_text(PROP_CLASS_NAME, "data", 4),
                        prop_out_object(),
                        prop_int(148, -1),
                        prop_string(PROP_NAME, host_text("Pseudolike", -1)),
                        prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, MSG_CV_LOGLIKE_LABEL))};
  object_send(manager, nullptr, MSG_CREATE_OBJECT, 6, p);
  void* data = prop_get_pointer(p[2]);
  if (data == nullptr) return nullptr;
  declare_column(data, COLUMN_DOUBLE, 8, &c->stratum_num, nullptr, "StratumNum");
  declare_column(data, COLUMN_CHAR, kTextCell, c->curve, host_text("Curve", -1), "Curve");
  declare_column(data, COLUMN_DOUBLE, 8, &c->bandwidth, host_text("Bandwidth", -1), "Bandwidth", "GenericTime");
  declare_column(data, COLUMN_DOUBLE, 8, &c->oy, host_text("Pseudo Log Likelihood", -1), "oy");
  declare_column(data, COLUMN_DOUBLE, 8, &c->ox, host_text("Selected Bandwidth", -1), "ox");
  declare_column(data, COLUMN_DOUBLE, 8, &c->loglike, host_text("Loglike", -1), "Loglike", "Generic1");
  object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr);
  return data;
}

// Pseudolike rows and the BandwidthGrid graph of one sample.
void bandwidth_graph(const ProcState* state, void* data, PseudolikeCells* cells, int32_t design_kind,
                     const SampleEstimate& e) {
  void* manager = state->output_manager;
  void* word = nullptr;  // the output's data word, filled by the binding
  ObjectProperty bind[] = {prop_out_object(PROP_POSITIONAL), prop_in_object(data),
                           prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Bandwidth", -1)), prop_flag(2640, 1),
                           prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &word)};
  object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bind);
  void* handle = prop_get_pointer(bind[0]);

  const std::string label = bandwidth_curve_label(*state, design_kind, e);
  fill_cell(cells->curve, label);
  for (int32_t j = 0; j < e.candidates; ++j) {
    cells->stratum_num = 1;
    cells->bandwidth = e.candidate_values[j];
    cells->loglike = e.criteria[j];
    cells->oy = j == 0 ? -e.best_criterion : ordinary_missing();
    cells->ox = j == 0 ? e.bandwidth : ordinary_missing();
    object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr);
  }
  ObjectProperty close[] = {prop_int(PROP_CLOSE_OPTION, 1)};
  object_send(data, nullptr, MSG_CLOSE_DATA, 1, close);
  ObjectProperty emit[] = {prop_in_object(handle)};
  object_send(manager, nullptr, MSG_EMIT, 1, emit);

  char bw_buffer[32];
  const std::string_view bw = format_bandwidth(e.bandwidth, bw_buffer);
  const bool single = design_kind == DESIGN_SINGLE;
  HostMsgArg title_arg = host_arg_text(label.data(), static_cast<int32_t>(label.size()));
  ObjectProperty g[] = {
      prop_string(PROP_NAME, host_text("BandwidthGrid", -1)),
      prop_string(PROP_TITLE,
                  single ? host_msg_text(MSGSET_COMMON, MSG_BANDWIDTH_SELECTION_TITLE)
                         : host_msg_text_format(MSGSET_PROC, MSG_BANDWIDTH_SELECTION_FOR_TITLE, &title_arg, 1)),
      prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, MSG_BANDWIDTH_PLOT_LABEL)),
      prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Graphics.BandwidthGrid", -1)),
      prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word),
      prop_string(PROP_DYN_NAME, host_text("NStrata", -1)),
      prop_int(PROP_VALUE, single ? 1 : 2),
      prop_string(PROP_DYN_NAME, host_text("CurveTitle", -1)),
      prop_string(PROP_VALUE, host_text(label.data(), static_cast<int32_t>(label.size()))),
      prop_string(PROP_DYN_NAME, host_text("bw", -1)),
      prop_string(PROP_VALUE, host_text(bw.data(), static_cast<int32_t>(bw.size()))),
  };
  object_send(manager, nullptr, MSG_RENDER_GRAPH, 11, g);
}

}  // namespace

int write_bandwidth_plots(const ProcState* state) {
  if (state == nullptr || !state->plot_hazard || state->hazard == nullptr || state->output_manager == nullptr) return 0;
  NpmleResults* results = state->results;
  if (results == nullptr && state->npmle_instance != nullptr) results = state->npmle_instance->results;
  if (results == nullptr || results->estimates == nullptr) return 0;
  if (state->bandwidth_mode != BANDWIDTH_GIVEN) {
    void* manager = state->output_manager;
    ObjectProperty open[] = {prop_string(PROP_NAME, host_text("BandwidthPlots", -1)),
                             prop_string(PROP_LABEL, host_msg_text(MSGSET_PROC, MSG_BANDWIDTH_PLOTS_LABEL)),
                             prop_double(437, 0.0), prop_flag(286, 0), prop_out_object()};
    object_send(manager, nullptr, MSG_OPEN_GROUP, 5, open);
    void* group = prop_get_pointer(open[4]);
    PseudolikeCells cells{};
    void* data = create_pseudolike(manager, &cells);
    const int32_t design_kind =
        state->npmle_instance ? state->npmle_instance->settings.design_kind : static_cast<int32_t>(DESIGN_SINGLE);
    if (data != nullptr) {
      for (int32_t i = 0; i < results->samples; ++i) {
        const SampleEstimate& e = results->estimates[i];
        if (e.selection_done) bandwidth_graph(state, data, &cells, design_kind, e);
      }
    }
    if (group != nullptr) object_call_slot_b(group, MSG_RELEASE, 0, nullptr);
  }
  write_hazard_plots(state, results);
  return 0;
}
