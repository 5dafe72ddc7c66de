// Column labels of a constructed effect: one text per column, from its
// members' names, level texts and basis column numbers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/naming/name_rules.h"
#include "design/records/effect_spec.h"

namespace {

std::string trimmed(const char* text, int n) {
  std::string s(text, static_cast<size_t>(std::max(n, 0)));
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string var_name(const DesignVariable& v) { return v.info ? std::string(v.info->name, v.info->name_length) : ""; }

// Coded texts of the levels of a CLASS variable (less the last under reduced rank).
void level_texts(const ModelDesign* d, const DesignVariable& v, const std::string& prefix,
                 std::vector<std::string>& out) {
  const int n = v.level_count - ((d->flags & DESIGN_REDUCED_RANK) ? 1 : 0);
  for (int k = 1; k <= n; ++k) {
    char name[COLUMN_NAME_MAX], label[COLUMN_LABEL_MAX];
    coded_level_texts(v.coding, k, v.levels[k - 1], v.formatted_width, name, label);
    out.push_back(prefix + trimmed(label, COLUMN_LABEL_MAX));
  }
}

}  // namespace

void label_constructed_effect_levels(LevelContext* c, ConstructedEffect* ce) {
  // Labels from levels are made again for every levelization: a later BY
  // group may have other levels and another column count. Multimember
  // labels come with their level union (prepare), polynomial labels with
  // the statement's terms, which do not depend on the data.
  if (ce->type == 1 || (ce->type == 4 && ce->level_labels != nullptr)) return;
  const ModelDesign* d = c->design;
  std::vector<std::string> labels;
  switch (ce->type) {
    case 2:
      for (int m = 0; m < ce->continuous_count; ++m) labels.push_back(var_name(d->continuous_vars[ce->continuous[m]]));
      for (int m = 0; m < ce->class_count; ++m) {
        const DesignVariable& v = d->class_vars[ce->class_members[m]];
        level_texts(d, v, var_name(v) + ":", labels);
      }
      break;
    case 3:
      if (ce->spline == nullptr || ce->spline->per_column_split) return;
      for (int m = 0; m < ce->continuous_count; ++m)
        for (int j = 1; j <= ce->spline->columns_per_variable; ++j)
          labels.push_back((ce->continuous_count > 1 ? var_name(d->continuous_vars[ce->continuous[m]]) + ":" : "") +
                           std::to_string(j));
      break;
    case 4:
      labels.assign(static_cast<size_t>(std::max(ce->column_count, 0)), "");
      break;
    case 5:
      if (ce->lag != nullptr) level_texts(d, d->class_vars[ce->lag->variable], "", labels);
      break;
    default:
      return;
  }
  HostPool* pool = c->input->pool;
  const size_t n = labels.size();
  ce->level_labels = design_host::alloc_zero<char*>(pool, std::max<size_t>(n, 1));
  ce->label_lengths = design_host::alloc_zero<int32_t>(pool, std::max<size_t>(n, 1));
  ce->longest_label = 0;
  for (size_t i = 0; i < n; ++i) {
    ce->level_labels[i] =
        static_cast<char*>(host_pool_alloc(pool, std::max<size_t>(labels[i].size(), 1), HOST_BLOCK_ZEROED));
    std::memcpy(ce->level_labels[i], labels[i].data(), labels[i].size());
    ce->label_lengths[i] = static_cast<int32_t>(labels[i].size());
    ce->longest_label = std::max(ce->longest_label, ce->label_lengths[i]);
  }
}
