// Naming every design column through member records (one per constructed
// effect and CLASS variable, with one record per level), continuous records
// and one record per column that points at its members' level records.
#include "design/naming/column_names.h"

#include <algorithm>
#include <cstring>

#include "design/records/design_host.h"
#include "support/host/host_access_design.h"
#include "design/access/level_context.h"
#include "design/naming/colname_records.h"
#include "design/records/effect_spec.h"
#include "support/text/padded_text.h"

namespace {

constexpr char kIntercept[] = "Intercept";
constexpr char kDefaultSeparator[] = " * ";

// A NUL-terminated copy of `n` bytes in its own block of the pool.
char* pool_copy(HostPool* pool, const char* text, int n) {
  auto* t = static_cast<char*>(host_pool_alloc(pool, static_cast<size_t>(n) + 1, HOST_BLOCK_ZEROED));
  if (t == nullptr) return nullptr;
  std::memcpy(t, text, static_cast<size_t>(n));
  t[n] = '\0';
  return t;
}

LevelNameRecord* new_level(HostPool* pool, MemberNameRecord* owner, LevelNameRecord** tail) {
  auto* l = static_cast<LevelNameRecord*>(host_pool_alloc(pool, sizeof(LevelNameRecord), HOST_BLOCK_ZEROED));
  if (l == nullptr) return nullptr;
  std::memset(l->level_name, ' ', sizeof l->level_name);
  std::memset(l->level_label, ' ', sizeof l->level_label);
  std::memset(l->coded_name, ' ', sizeof l->coded_name);
  std::memset(l->coded_label, ' ', sizeof l->coded_label);
  std::memset(l->column_name, ' ', sizeof l->column_name);
  l->member = owner;
  *tail = l;
  return l;
}

// The level record `k` of a member, or null.
LevelNameRecord* level_at(MemberNameRecord* m, int k) {
  LevelNameRecord* l = m->levels;
  for (int i = 0; l != nullptr && i < k; ++i) l = l->next;
  return k >= 0 ? l : nullptr;
}

}  // namespace

int name_design_columns(LevelContext* c) {
  ModelDesign* d = c->design;
  HostPool* pool = host_pool_create(0, 1024, 0);
  const int nce = d->constructed_count, ncl = d->class_count;
  MemberNameRecord* members = colname_records_alloc(nce + ncl, pool);

  // Constructed effects: one level record per column, from its column labels.
  for (int k = 0; k < nce && members != nullptr; ++k) {
    const ConstructedEffect& ce = d->constructed[k];
    MemberNameRecord* r = &members[k];
    copy_padded(ce.name, ce.name_length, r->name, COLUMN_NAME_MAX);
    copy_padded(ce.name, ce.name_length, r->label, COLUMN_LABEL_MAX);
    r->level_width_hint = 0;
    LevelNameRecord** tail = &r->levels;
    for (int j = 0; j < ce.column_count; ++j) {
      LevelNameRecord* l = new_level(pool, r, tail);
      if (l == nullptr) break;
      const char* text = ce.level_labels != nullptr ? ce.level_labels[j] : nullptr;
      const int n = (text != nullptr && ce.label_lengths != nullptr) ? ce.label_lengths[j] : 0;
      copy_padded(text, n, l->level_name, COLUMN_NAME_MAX);
      copy_padded(text, n, l->level_label, COLUMN_LABEL_MAX);
      std::memcpy(l->coded_name, l->level_name, COLUMN_NAME_MAX);
      std::memcpy(l->coded_label, l->level_label, COLUMN_LABEL_MAX);
      tail = &l->next;
    }
  }
  // CLASS variables with levels: one level record per level.
  for (int i = 0; i < ncl && members != nullptr; ++i) {
    const DesignVariable& v = d->class_vars[i];
    MemberNameRecord* r = &members[nce + i];
    if (v.level_count <= 0 || v.info == nullptr) continue;
    copy_padded(v.info->name, v.info->name_length, r->name, COLUMN_NAME_MAX);
    if (trimmed_length(v.info->label, v.info->label_length) > 0)
      copy_padded(v.info->label, v.info->label_length, r->label, COLUMN_LABEL_MAX);
    else copy_padded(v.info->name, v.info->name_length, r->label, COLUMN_LABEL_MAX);
    r->level_width_hint = v.info->format_name_length;
    r->name_prefix_width = v.name_prefix_width;
    r->label_prefix_width = v.label_prefix_width;
    LevelNameRecord** tail = &r->levels;
    for (int k = 0; k < v.level_count; ++k) {
      LevelNameRecord* l = new_level(pool, r, tail);
      if (l == nullptr) break;
      copy_padded(v.levels[k], v.formatted_width, l->level_name, COLUMN_NAME_MAX);
      copy_padded(v.levels[k], v.formatted_width, l->level_label, COLUMN_LABEL_MAX);
      coded_level_texts(v.coding, k + 1, v.levels[k], v.formatted_width, l->coded_name, l->coded_label);
      tail = &l->next;
    }
  }
  // Continuous variables.
  auto* conts = design_host::alloc_zero<ContinuousNameRecord>(pool, d->continuous_count);
  for (int k = 0; k < d->continuous_count; ++k) {
    const HostVarInfo* info = d->continuous_vars[k].info;
    copy_padded(info ? info->name : nullptr, info ? info->name_length : 0, conts[k].name, COLUMN_NAME_MAX);
    copy_padded(info ? info->label : nullptr, info ? info->label_length : 0, conts[k].label, COLUMN_LABEL_MAX);
  }
  // One record per column, its members from the row of its effect's column map.
  const int total = d->total_columns;
  auto* cols = design_host::alloc_zero<ColumnNameRecord>(pool, total);
  const char* sep = kDefaultSeparator;
  int sep_length = 3;
  if (d->effect_label_separator_length > 0) {
    sep = d->effect_label_separator;
    sep_length = d->effect_label_separator_length - 1;
  }
  for (int e = 0; e < d->effect_count && members != nullptr; ++e) {
    DesignEffect& eff = d->effects[e];
    const int nmem = eff.constructed_count + eff.class_count;
    for (int j = 0; j < eff.column_count; ++j) {
      const int at = eff.first_column + j;
      if (at < 0 || at >= total) break;
      ColumnNameRecord& col = cols[at];
      col.separator = sep;
      col.separator_length = sep_length;
      col.leading_count = eff.constructed_count + eff.crossed_count;
      col.members = design_host::alloc_zero<LevelNameRecord*>(pool, nmem);
      col.member_count = nmem;
      const int32_t* row =
          eff.column_map != nullptr ? eff.column_map + static_cast<int64_t>(j) * eff.column_map_row : nullptr;
      for (int m = 0; m < nmem && row != nullptr; ++m) {
        MemberNameRecord* r = m < eff.constructed_count ? &members[eff.constructed[m]]
                                                        : &members[nce + eff.class_members[m - eff.constructed_count]];
        col.members[m] = level_at(r, row[m]);
      }
      col.continuous_count = eff.continuous_count;
      col.continuous = design_host::alloc_zero<ContinuousNameRecord*>(pool, eff.continuous_count);
      for (int k = 0; k < eff.continuous_count; ++k) col.continuous[k] = &conts[eff.continuous[k]];
    }
  }
  if (members != nullptr) colname_build(members, nce + ncl);
  colname_build_crossed(cols, total);

  // The design's arrays, one block per text.
  HostPool* keep = c->input->pool;
  d->column_names = design_host::alloc_zero<char*>(keep, total);
  d->column_labels = design_host::alloc_zero<char*>(keep, total);
  const bool intercept = !(d->flags & DESIGN_NO_INTERCEPT);
  for (int col = 0; col < total; ++col) {
    char name[COLUMN_NAME_MAX];
    int nn, nl;
    const char* label;
    if (col == 0 && intercept) {
      std::memcpy(name, kIntercept, 9);
      nn = 9;
      label = kIntercept;
      nl = 9;
    } else {
      nn = trimmed_length(cols[col].name, COLUMN_NAME_MAX);
      std::memcpy(name, cols[col].name, static_cast<size_t>(nn));
      if (nn > 0) {
        host_name_normalize(0, name, nn);
        nn = trimmed_length(name, nn);
      }
      label = cols[col].label;
      nl = trimmed_length(label, COLUMN_LABEL_MAX);
    }
    d->column_names[col] = pool_copy(keep, name, nn);
    d->column_labels[col] = pool_copy(keep, label, nl);
    d->longest_name = std::max<int32_t>(d->longest_name, nn);
    d->longest_label = std::max<int32_t>(d->longest_label, nl);
  }
  host_pool_destroy(pool);
  return 0;
}
