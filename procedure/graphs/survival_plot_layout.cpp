// Panels and curves of the survival plots by design kind and layout.
#include "procedure/graphs/survival_plot_layout.h"

#include "public/npmle_api.h"
#include "procedure/proc_state.h"

namespace {

std::string_view text_of(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  return {text, static_cast<size_t>(length)};
}

const LevelRecord* level_at(const LevelRecord* levels, int32_t count, int32_t index) {
  if (levels == nullptr || index < 0 || index >= count) return nullptr;
  return &levels[index];
}

// The "name = value" part of a level's label.
std::string_view label_body(const LevelRecord* r) {
  return r ? text_of(r->label_body, r->label_body_length) : std::string_view{};
}

// Label A: the formatted value when one variable makes the level, else the
// label body.
std::string_view label_a(const LevelRecord* r, int16_t variables) {
  if (r == nullptr) return {};
  return variables == 1 ? text_of(r->values_text, r->values_text_length) : label_body(r);
}

}  // namespace

PlotPanels survival_plot_panels(int32_t design_kind, int32_t layout, int32_t compared, int32_t pooled) {
  switch (design_kind) {
    case DESIGN_STRATA:
    case DESIGN_GROUPS:
      if (layout == LAYOUT_OVERLAY) return {1, compared};
      return {compared, 1};
    case DESIGN_STRATIFIED:
      return {pooled, compared};
    default:
      return {1, 1};
  }
}

CurvePlacement place_survival_curve(const ProcState& state, int32_t design_kind, int32_t layout,
                                    const PlotPanels& shape, const SampleEstimate& curve) {
  CurvePlacement at{-1, 1, {}, {}};
  const LevelRecord* stratum = level_at(state.strata_levels, state.n_strata_levels, curve.stratum);
  const LevelRecord* group = level_at(state.group_levels, state.n_groups, curve.group);
  int32_t level = 0;  // the compared level of a one-way design
  const LevelRecord* record = nullptr;
  int16_t variables = 0;
  switch (design_kind) {
    case DESIGN_SINGLE:
      at.panel = 0;
      break;
    case DESIGN_STRATA:
    case DESIGN_GROUPS:
      level = design_kind == DESIGN_STRATA ? curve.stratum : curve.group;
      record = design_kind == DESIGN_STRATA ? stratum : group;
      variables = design_kind == DESIGN_STRATA ? state.n_strata : state.n_test;
      if (layout == LAYOUT_OVERLAY) {
        at.panel = 0;
        at.curve_id = level + 1;
        at.curve = label_a(record, variables);
      } else {
        at.panel = level;
        if (layout == LAYOUT_PANEL) at.lot = label_body(record);
        else at.curve = label_a(record, variables);
      }
      break;
    case DESIGN_STRATIFIED:
      at.panel = curve.stratum;
      at.curve_id = curve.group + 1;
      at.lot = label_body(stratum);
      at.curve = label_a(group, state.n_test);
      break;
    default:
      break;
  }
  // A curve outside the panels the design declares has no place.
  if (at.panel < 0 || at.panel >= shape.panels || at.curve_id < 1 || at.curve_id > shape.curves_per_panel)
    at.panel = -1;
  return at;
}
