// build_survival_plot_data: one "Phantom" data object per panel with the
// rows of the curves that fall into it, then the MAXTIME default and the
// graphs.
#include <bit>
#include <cfloat>
#include <cstring>
#include <vector>

#include "public/npmle_api.h"
#include "hostif/output_objects.h"
#include "hostif/services/runtime_services.h"
#include "procedure/graphs/plot_transforms.h"
#include "procedure/graphs/survival_graphs.h"
#include "procedure/graphs/survival_plot_layout.h"
#include "procedure/graphs/survival_plot_rows.h"
#include "procedure/proc_state.h"
#include "support/host/host_access_output.h"

namespace {

// Right ends above this are unbounded: the left end then closes the curve.
constexpr double kUnboundedTime = 1.3407807929942596e154;
// The default MAXTIME is this much beyond the largest finite time.
constexpr double kMaxTimeFactor = 1.1;
constexpr int32_t kTextCell = 256;  // LotNum and Curve cells

// The cells that the Phantom columns read at every added row.
struct PhantomCells {
  double curve_id, time, survival, lb, ub, time0, survival0, lcl, ucl, segment;
  char text[2 * kTextCell];  // LotNum cell, then Curve cell (blank-filled)
};

bool exponent_all_set(double x) { return ((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF) == 0x7FF; }

void declare_column(void* data, int32_t type, int32_t length, const void* cell, int32_t label, const char* name) {
  ObjectProperty p[5];
  int32_t n = 0;
  p[n++] = prop_int(PROP_DATA_TYPE, type);
  p[n++] = prop_int(PROP_CHAR_LENGTH, length);
  p[n++] = prop_cell(cell);
  if (label != 0) p[n++] = prop_string(PROP_LABEL, host_msg_text(MSGSET_COMMON, label));
  p[n++] = prop_string(PROP_NAME, host_text(name, -1));
  object_send(data, nullptr, MSG_DECLARE_COLUMN, n, p);
}

// Creates a Phantom object with its twelve columns.
void* create_phantom(void* manager, PhantomCells* c) {
  ObjectProperty p[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "data", 4),
                        prop_out_object(), prop_int(148, -1), prop_string(PROP_NAME, host_text("Phantom", -1))};
  object_send(manager, nullptr, MSG_CREATE_OBJECT, 5, p);
  void* data = prop_get_pointer(p[2]);
  if (data == nullptr) return nullptr;
  declare_column(data, COLUMN_DOUBLE, 8, &c->curve_id, 3151, "CurveID");
  declare_column(data, COLUMN_CHAR, kTextCell, c->text, 3152, "LotNum");
  declare_column(data, COLUMN_CHAR, kTextCell, c->text + kTextCell, 3153, "Curve");
  declare_column(data, COLUMN_DOUBLE, 8, &c->time, 3154, "Time");
  declare_column(data, COLUMN_DOUBLE, 8, &c->survival, 3155, "Survival");
  declare_column(data, COLUMN_DOUBLE, 8, &c->lb, 0, "LB");
  declare_column(data, COLUMN_DOUBLE, 8, &c->ub, 0, "UB");
  declare_column(data, COLUMN_DOUBLE, 8, &c->time0, 3237, "Time0");
  declare_column(data, COLUMN_DOUBLE, 8, &c->survival0, 3239, "Survival0");
  declare_column(data, COLUMN_DOUBLE, 8, &c->lcl, 3156, "SDF_LCL");
  declare_column(data, COLUMN_DOUBLE, 8, &c->ucl, 3157, "SDF_UCL");
  declare_column(data, COLUMN_DOUBLE, 8, &c->segment, 0, "SegmentID");
  object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr);
  return data;
}

void copy_cell(char* cell, std::string_view text) {
  size_t n = text.size() < static_cast<size_t>(kTextCell) ? text.size() : kTextCell;
  if (n > 0) std::memcpy(cell, text.data(), n);
}

// The last finite time of a curve (untransformed).
double last_time(const SampleEstimate& e) {
  double r = e.right_ends[e.m - 1];
  double t = r > kUnboundedTime ? e.left_ends[e.m - 1] : r;
  return t > -kUnboundedTime && t < kUnboundedTime ? t : 0.0;
}

}  // namespace

void build_survival_plot_data(ProcState* state, NpmleResults* results, int kind, int32_t layout) {
  if (state == nullptr || results == nullptr || state->output_manager == nullptr || state->npmle_instance == nullptr ||
      results->estimates == nullptr)
    return;
  void* manager = state->output_manager;
  const NpmleSettings& settings = state->npmle_instance->settings;
  const PlotPanels shape =
      survival_plot_panels(settings.design_kind, layout, settings.compared_count, settings.pooled_count);
  if (shape.panels <= 0 || shape.curves_per_panel <= 0 || shape.panels > UINT16_MAX) return;

  std::vector<void*> words(shape.panels, nullptr);  // filled by the template bindings
  std::vector<uint8_t> has_curve(shape.panels, 0);
  PhantomCells cells{};
  std::vector<PhantomRow> rows;
  const CurveRowOptions options{kind, state->conftype, state->z_alpha};
  int32_t segment = 0;
  double running_max = 0.0;

  for (int32_t panel = 0; panel < shape.panels; ++panel) {
    void* data = create_phantom(manager, &cells);
    if (data == nullptr) continue;
    ObjectProperty bind[] = {prop_out_object(PROP_POSITIONAL), prop_in_object(data),
                             prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Phantom", -1)), prop_flag(2640, 1),
                             prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &words[panel])};
    object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bind);
    void* handle = prop_get_pointer(bind[0]);

    for (int32_t s = 0; s < results->samples; ++s) {
      const SampleEstimate& e = results->estimates[s];
      if (e.m <= 0) continue;
      std::memset(cells.text, ' ', sizeof cells.text);
      CurvePlacement at = place_survival_curve(*state, settings.design_kind, layout, shape, e);
      if (at.panel != panel) continue;
      has_curve[panel] = 1;
      copy_cell(cells.text, at.lot);
      copy_cell(cells.text + kTextCell, at.curve);
      cells.curve_id = at.curve_id;
      rows.clear();
      survival_curve_rows(e, options, &segment, &rows);
      for (const PhantomRow& r : rows) {
        cells.time = r.time;
        cells.survival = r.survival;
        cells.lb = r.lb;
        cells.ub = r.ub;
        cells.time0 = r.time0;
        cells.survival0 = r.survival0;
        cells.lcl = r.lcl;
        cells.ucl = r.ucl;
        cells.segment = r.segment;
        object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr);
      }
      double t = last_time(e);
      if (t > running_max) running_max = t;
    }
    ObjectProperty close[] = {prop_int(PROP_CLOSE_OPTION, 1)};
    object_send(data, nullptr, MSG_CLOSE_DATA, 1, close);
    ObjectProperty emit[] = {prop_in_object(handle)};
    object_send(manager, nullptr, MSG_EMIT, 1, emit);
  }

  // MAXTIME default: set once, from the first graph of the step, and kept
  // for later kinds, the hazard graph and later BY groups. A call without
  // any curve leaves it unset rather than fixing it at 0 for the step.
  if (exponent_all_set(state->maxtime) && running_max > 0) state->maxtime = kMaxTimeFactor * running_max;

  render_survival_graphs(state, shape.panels, shape.curves_per_panel, words.data(), kind, layout, has_curve.data());
}
