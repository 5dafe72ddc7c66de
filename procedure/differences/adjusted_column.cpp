// The adjusted p-value column is named for its adjustment, with the
// step-down variant when a step-down was asked for.
#include "procedure/differences/differences_internal.h"
#include "procedure/statements/multiple_comparison_request.h"

namespace {
struct Entry {
  int32_t adjustment;
  int32_t family;  // 0: any family
  AdjustedColumn single;
  AdjustedColumn stepdown;
};
constexpr Entry kColumns[] = {
    {ADJUST_FAMILY, FAMILY_ALL_PAIRS, {"Tukey", 291}, {"StepdownTukey", 292}},
    {ADJUST_FAMILY, FAMILY_CONTROL, {"Dunnett", 293}, {"StepdownDunnett", 294}},
    {ADJUST_BON, 0, {"Bonferroni", 281}, {"StepdownBonferroni", 282}},
    {ADJUST_SIDAK, 0, {"Sidak", 283}, {"StepdownSidak", 284}},
    {ADJUST_SMM, 0, {"SMM", 285}, {"StepdownSMM", 286}},
    {ADJUST_SCHEFFE, 0, {"Scheffe", 287}, {"StepdownScheffe", 288}},
    {ADJUST_SIMULATE, 0, {"Simulate", 289}, {"StepdownSimulate", 290}},
};
}  // namespace

AdjustedColumn adjusted_column(int32_t adjustment, int32_t family, bool stepdown) {
  for (const Entry& e : kColumns)
    if (e.adjustment == adjustment && (e.family == 0 || e.family == family)) return stepdown ? e.stepdown : e.single;
  // The request never carries another code; the family's column is the safe default.
  return stepdown ? kColumns[0].stepdown : kColumns[0].single;
}
