// Adding the variables of EFFECT statements to a design's CLASS and
// continuous tables (the tables grow; earlier entries keep their indices).
#include <algorithm>
#include <cstring>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "design/constructed/constructed_options.h"
#include "design/records/model_design.h"

namespace {

// These widths must agree with class_width in the builder, because a rebuild sizes the same
// entries again with that function. Rule 0 gives 16, any rule other than -1 is itself the width,
// and -1 derives the width from the variable.
int32_t width_by_rule(const ModelDesign* d, const HostVarInfo* info) {
  if (d->class_width_rule == 0) return 16;
  if (d->class_width_rule != -1) return d->class_width_rule;
  if (info == nullptr) return 12;
  // A format with a name but no width falls back to the default width, so an explicit width of 8
  // gives 8 and a name alone gives default_width.
  if (info->format_name_length != 0 || info->format_width != 0)
    return info->format_width != 0 ? info->format_width : info->default_width;
  return info->type == HOST_VAR_CHARACTER ? info->length : 12;
}

// The copy is shallow and the old table is not freed here, so the caller must store the result and
// drop pointers into the old table. Added entries start zeroed.
DesignVariable* grow(DesignVariable* table, int count, int more) {
  auto* t = design_host::alloc_zero<DesignVariable>(design_host::general_pool(), static_cast<size_t>(count + more));
  if (count > 0) std::memcpy(t, table, sizeof(DesignVariable) * static_cast<size_t>(count));
  return t;
}

}  // namespace

int design_find_class_variable(const ModelDesign* d, int32_t number) {
  for (int i = 0; i < d->class_count; ++i)
    if (d->class_vars[i].info != nullptr && d->class_vars[i].info->number == number) return i;
  return -1;
}

int design_has_class_variable(const ModelDesign* d, int count, const int32_t* numbers) {
  for (int k = 0; k < count; ++k)
    if (design_find_class_variable(d, numbers[k]) >= 0) return 1;
  return 0;
}

// Returns nothing: a variable already present, or one whose host lookup fails, leaves the table
// unchanged. A caller learns the index from design_find_class_variable.
void design_add_class_variable(HostDataSet* source, ModelDesign* d, int, int32_t* number) {
  if (design_find_class_variable(d, *number) >= 0) return;
  HostVarInfo* info = nullptr;
  if (host_var_info(source, *number, &info) != 0 || info == nullptr) return;
  info->number = *number;
  d->class_vars = grow(d->class_vars, d->class_count, 1);
  DesignVariable& v = d->class_vars[d->class_count++];
  v.info = info;
  v.formatted_width = width_by_rule(d, info);
  // The offset is the width sum before this entry: after widths 16 and 8, a new entry of width 12
  // gets offset 24 and the sum becomes 36.
  v.offset = d->class_width_sum;
  d->class_width_sum += v.formatted_width;
  d->widest_class = std::max(d->widest_class, v.formatted_width);
}

int design_add_continuous_variables(HostDataSet* source, ModelDesign* d, int count, const int32_t* numbers,
                                    int32_t* indices) {
  int result = 0, added = 0;
  for (int k = 0; k < count; ++k) {
    indices[k] = -1;
    // The search covers entries added earlier in this call, so a repeated number shares one index.
    // With three entries and new numbers 7, 7, the first gets index 3 and the second finds it
    // there.
    for (int i = 0; i < d->continuous_count + added && indices[k] < 0; ++i) {
      const DesignVariable* table = d->continuous_vars;
      if (table[i].info != nullptr && table[i].info->number == numbers[k]) indices[k] = i;
    }
    if (indices[k] >= 0) continue;
    HostVarInfo* info = nullptr;
    if (host_var_info(source, numbers[k], &info) != 0 || info == nullptr) {
      result = 1;
      continue;
    }
    // A character variable sets the result to 1 but is still added and given an index; only a
    // failed lookup leaves -1.
    if (info->type == HOST_VAR_CHARACTER) result = 1;
    info->number = numbers[k];
    d->continuous_vars = grow(d->continuous_vars, d->continuous_count + added, 1);
    d->continuous_vars[d->continuous_count + added].info = info;
    indices[k] = d->continuous_count + added;
    ++added;
  }
  d->continuous_count += added;
  return result;
}
