// Column names of a design. The intercept column is "Intercept"; a column
// of any other effect is named after its effect and its place in it (the
// member-by-member naming of CLASS levels is not part of this build).
#include "design/naming/column_names.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "design/access/design_host.h"
#include "design/access/level_context.h"
#include "design/records/model_design.h"
#include "support/text/number_utils.h"

namespace {

constexpr int NAME_MAX = 32;   // longest column name
constexpr int LABEL_MAX = 256; // longest column label

char* pool_text(HostPool* pool, const std::string& s) {
  auto* t = static_cast<char*>(host_pool_alloc(pool, s.size() + 1, 0x3006));
  std::memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

std::string trimmed(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

int decimal_digits(int64_t v) {
  int n = 1;
  while (v >= 10) { v /= 10; ++n; }
  return n;
}

}  // namespace

int build_level_combinations(ModelDesign* d, HostPool* pool, DesignEffect* e, int32_t*) {
  const int c = e->crossed_count, dn = e->nested_count;
  int64_t n = 1, m = 1;
  for (int k = 0; k < c; ++k) n *= d->class_vars[e->crossed[k]].level_count - 1;
  for (int k = 0; k < dn; ++k) m *= d->class_vars[e->nested[k]].level_count;
  e->reduced_combinations = nullptr;
  if (n * m * (c + dn) == 0) return 0;
  auto* t = static_cast<int32_t*>(host_pool_alloc(pool, sizeof(int32_t) * n * m * (c + dn), 0x3006));
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      int32_t* row = t + (i * n + j) * (c + dn);
      // Crossed digits of j, the last member varying fastest.
      int64_t rest = j;
      for (int k = c - 1; k >= 0; --k) {
        const DesignVariable& v = d->class_vars[e->crossed[k]];
        int32_t radix = v.level_count - 1;
        int32_t digit = static_cast<int32_t>(rest % radix);
        rest /= radix;
        bool skips_reference = v.coding == 0 || v.coding == 2 || v.coding == 7;
        row[k] = (skips_reference && digit >= v.reference_level) ? digit + 1 : digit;
      }
      rest = i;
      for (int k = dn - 1; k >= 0; --k) {
        int32_t radix = d->class_vars[e->nested[k]].level_count;
        row[c + k] = static_cast<int32_t>(rest % radix);
        rest /= radix;
      }
    }
  }
  e->reduced_combinations = t;
  return 0;
}

int name_design_columns(LevelContext* c) {
  ModelDesign* d = c->design;
  HostPool* pool = c->input->pool;
  const int total = d->total_columns;
  d->column_names = design_host::alloc_zero<char*>(pool, total);
  d->column_labels = design_host::alloc_zero<char*>(pool, total);
  for (int e = 0; e < d->effect_count; ++e) {
    const DesignEffect& eff = d->effects[e];
    std::string base = eff.name ? eff.name : "";
    for (int j = 0; j < eff.column_count; ++j) {
      const int col = eff.first_column + j;
      std::string name = base, label = base;
      if (eff.column_count > 1) {
        name += std::to_string(j + 1);
        label += " " + std::to_string(j + 1);
      }
      name = trimmed(name.substr(0, NAME_MAX));
      label = trimmed(label.substr(0, LABEL_MAX));
      d->column_names[col] = pool_text(pool, name);
      d->column_labels[col] = pool_text(pool, label);
      d->longest_name = std::max<int32_t>(d->longest_name, static_cast<int32_t>(name.size()));
      d->longest_label = std::max<int32_t>(d->longest_label, static_cast<int32_t>(label.size()));
    }
  }
  if (!(d->flags & DESIGN_NO_INTERCEPT) && total > 0) {
    d->column_names[0] = pool_text(pool, "Intercept");
    d->column_labels[0] = pool_text(pool, "Intercept");
    d->longest_name = std::max<int32_t>(d->longest_name, 9);
    d->longest_label = std::max<int32_t>(d->longest_label, 9);
  }
  return 0;
}

void make_column_names_unique(LevelContext* c) {
  ModelDesign* d = c->design;
  const int total = d->total_columns;
  const int limit = std::min(d->longest_name + decimal_digits(static_cast<int64_t>(total) + 1), NAME_MAX);
  std::map<std::string, int> seen;  // name without trailing blanks -> its counter
  for (int col = 0; col < total; ++col) {
    const std::string own = d->column_names[col] ? d->column_names[col] : "";
    std::string name = trimmed(own.substr(0, limit));
    int counter = 1;
    if (col > 0) {
      for (auto it = seen.find(name); it != seen.end(); it = seen.find(name)) {
        counter = ++it->second;
        std::string digits = std::to_string(counter);
        size_t keep = std::min(own.size(), static_cast<size_t>(limit) - std::min(digits.size(), static_cast<size_t>(limit)));
        name = trimmed(own.substr(0, keep)) + digits;
        if (own.size() + digits.size() > static_cast<size_t>(limit)) name = own.substr(0, keep) + digits;
      }
    }
    seen.emplace(name, counter);
    if (name != own) {
      d->column_names[col] = pool_text(c->input->pool, name);
      d->longest_name = std::max<int32_t>(d->longest_name, static_cast<int32_t>(name.size()));
      d->flags2 |= DESIGN2_NAMES_CHANGED;
    }
  }
}
