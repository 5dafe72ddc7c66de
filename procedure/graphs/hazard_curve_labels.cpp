// Curve labels of the hazard and bandwidth outputs.
#include "procedure/graphs/hazard_curve_labels.h"

#include "public/npmle_api.h"
#include "procedure/proc_state.h"

namespace {

std::string text_of(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  return std::string(text, static_cast<size_t>(length));
}

const LevelRecord* level_at(const LevelRecord* levels, int32_t count, int32_t index) {
  if (levels == nullptr || index < 0 || index >= count) return nullptr;
  return &levels[index];
}

std::string body(const LevelRecord* r) { return r ? text_of(r->label_body, r->label_body_length) : std::string(); }

std::string values_or_body(const LevelRecord* r, int16_t variables) {
  if (r == nullptr) return {};
  return variables == 1 ? text_of(r->values_text, r->values_text_length) : body(r);
}

}  // namespace

std::string hazard_curve_label(const ProcState& s, int32_t design_kind, const SampleEstimate& e) {
  const LevelRecord* stratum = level_at(s.strata_levels, s.n_strata_levels, e.stratum);
  const LevelRecord* group = level_at(s.group_levels, s.n_groups, e.group);
  switch (design_kind) {
    case DESIGN_STRATA:
      return values_or_body(stratum, s.n_strata);
    case DESIGN_GROUPS:
      return values_or_body(group, s.n_test);
    case DESIGN_STRATIFIED:
      return body(stratum) + " " + body(group);
    default:
      return {};
  }
}

std::string bandwidth_curve_label(const ByGroupData& s, int32_t design_kind, const SampleEstimate& e) {
  const LevelRecord* stratum = level_at(s.strata_levels, s.n_strata_levels, e.stratum);
  const LevelRecord* group = level_at(s.group_levels, s.n_groups, e.group);
  switch (design_kind) {
    case DESIGN_STRATA:
      return body(stratum);
    case DESIGN_GROUPS:
      return body(group);
    case DESIGN_STRATIFIED:
      return body(stratum) + " " + body(group);
    default:
      return {};
  }
}
