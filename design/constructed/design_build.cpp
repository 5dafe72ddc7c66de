// The design builder: fills a ModelDesign's variable tables and effect table
// from the procedure statement's variable lists and a statement's effect
// list. Called again for every BY group; tables are made anew each time (the
// old ones go with the pool), the constructed effects only once.
#include <algorithm>
#include <cstring>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "design/constructed/constructed_options.h"
#include "design/records/effect_spec.h"
#include "design/records/model_design.h"
#include "hostif/statement.h"
#include "support/text/padded_text.h"

namespace {

constexpr int32_t DEFAULT_EFFECT_NAME_LIMIT = 20;  // without a model-statement state
constexpr int32_t RULE_WIDTH_DEFAULT = 16;         // CLASS width rule 0
constexpr int32_t UNFORMATTED_NUMERIC_WIDTH = 12;  // numeric CLASS variable without a format

ParseContext* step_parse_context() {
  if (g_host == nullptr || g_host->step == nullptr || g_host->step->procedure == nullptr) return nullptr;
  return g_host->step->procedure->parse_context;
}

// The i32 variable numbers of option entry `list` of the procedure statement.
const OptionEntry* listed_variables(int list) {
  if (list < 0) return nullptr;
  ParseContext* pc = step_parse_context();
  if (pc == nullptr) return nullptr;
  const OptionEntry* e = statement_entry(pc->statements, list);
  return (e != nullptr && e->count > 0 && e->items != nullptr) ? e : nullptr;
}

// Fills a table entry's host variable information from the data set.
void fill_listed(HostDataSet* source, DesignVariable* v, int number) {
  HostVarInfo* info = nullptr;
  if (host_var_info(source, number, &info) == 0 && info != nullptr) {
    info->number = number;
    v->info = info;
  }
}

// Formatted width of a CLASS variable under the design's width rule.
int32_t class_width(const ModelDesign* d, const HostVarInfo* info) {
  if (d->class_width_rule == 0) return RULE_WIDTH_DEFAULT;
  if (d->class_width_rule != -1) return d->class_width_rule;
  if (info == nullptr) return UNFORMATTED_NUMERIC_WIDTH;
  if (info->format_name_length != 0 || info->format_width != 0)
    return info->format_width != 0 ? info->format_width : info->default_width;
  if (info->type == HOST_VAR_CHARACTER) return info->length;
  return UNFORMATTED_NUMERIC_WIDTH;
}

// A table entry that a constructed effect added, put back by a rebuild: the
// record as it was added (options such as a lag variable's coding), its
// host information read again from the data source.
void readd_constructed_entry(HostDataSet* source, DesignVariable* v, const DesignVariable& saved) {
  *v = saved;
  if (saved.info != nullptr) fill_listed(source, v, saved.info->number);
}

// Keeps the entries that the constructed effects added to a table (those
// after `base`) for later rebuilds.
DesignVariable* keep_added_entries(const DesignVariable* table, int base, int count, int32_t* added) {
  *added = std::max(0, count - base);
  if (*added == 0) return nullptr;
  auto* kept = design_host::alloc_zero<DesignVariable>(design_host::general_pool(), static_cast<size_t>(*added));
  std::memcpy(kept, table + base, sizeof(DesignVariable) * static_cast<size_t>(*added));
  return kept;
}

int32_t* copy_ints(HostPool* pool, const int32_t* from, int count) {
  int32_t* to = design_host::alloc_zero<int32_t>(pool, static_cast<size_t>(count));
  if (to != nullptr && from != nullptr) std::memcpy(to, from, sizeof(int32_t) * count);
  return to;
}

// Constructed effects yielded by EFFECT statement j (at least 1).
int32_t statement_yield(const ModelDesign* d, int32_t j) {
  if (d->effect_statements == nullptr || j < 0 || j >= d->effect_statement_count) return 1;
  return std::max<int32_t>(1, d->effect_statements[2 * j + 1]);
}

// Number of records of the statement whose first record is `first`.
int32_t records_of(const ModelDesign* d, int32_t first) {
  if (d->constructed == nullptr || first < 0 || first >= d->constructed_count) return 1;
  return std::max<int32_t>(1, d->constructed[first].statement_records);
}

void build_variable_tables(ModelDesign* d, HostDataSet* source, int continuous_list, int class_list) {
  HostPool* pool = design_host::general_pool();
  DesignUserVariables* user = d->user_vars;
  int extra_cont = user ? user->continuous_count : 0;
  int extra_class = user ? user->class_count : 0;

  // Entries of constructed effects come back on a rebuild (none before the first).
  const int added_cont = d->constructed_built ? d->constructed_continuous_added : 0;
  const int added_class = d->constructed_built ? d->constructed_class_added : 0;

  const OptionEntry* cl = listed_variables(continuous_list);
  if (continuous_list >= 0 || extra_cont > 0) {
    int listed = cl ? cl->count : 0;
    d->continuous_count = listed + extra_cont + added_cont;
    d->continuous_vars = design_host::alloc_zero<DesignVariable>(pool, d->continuous_count);
    const int32_t* numbers = cl ? static_cast<const int32_t*>(cl->items) : nullptr;
    for (int i = 0; i < listed; ++i) fill_listed(source, &d->continuous_vars[i], numbers[i]);
    int32_t counter = 0;
    for (int i = listed; i < listed + extra_cont; ++i)
      user->fill(user->continuous_datum, source, &d->continuous_vars[i], &counter);
    for (int k = 0; k < added_cont; ++k)
      readd_constructed_entry(source, &d->continuous_vars[listed + extra_cont + k], d->constructed_continuous_vars[k]);
  }

  const OptionEntry* kl = listed_variables(class_list);
  if (class_list >= 0 || extra_class > 0) {
    int listed = kl ? kl->count : 0;
    const int32_t* numbers = kl ? static_cast<const int32_t*>(kl->items) : nullptr;
    if (listed > 0) host_declare_vars(source, HOST_DECLARE_READ, numbers, listed);
    d->class_count = listed + extra_class + added_class;
    d->class_vars = design_host::alloc_zero<DesignVariable>(pool, d->class_count);
    d->class_width_sum = 0;
    d->widest_class = 0;
    int32_t counter = 0;
    for (int i = 0; i < d->class_count; ++i) {
      DesignVariable* v = &d->class_vars[i];
      if (i >= listed + extra_class) {
        // An entry of a constructed effect keeps the options it was added with.
        readd_constructed_entry(source, v, d->constructed_class_vars[i - listed - extra_class]);
        v->formatted_width = class_width(d, v->info);
        v->offset = d->class_width_sum;
        d->class_width_sum += v->formatted_width;
        d->widest_class = std::max(d->widest_class, v->formatted_width);
        continue;
      }
      v->order = 'U';
      v->coding = d->default_coding;
      v->missing_level = d->default_missing;
      v->reference_level = d->default_reference;
      v->descending = d->default_descending;
      v->name_prefix_width = -1;
      v->label_prefix_width = -1;
      if (i < listed) fill_listed(source, v, numbers[i]);
      else user->fill(user->class_datum, source, v, &counter);
      v->formatted_width = class_width(d, v->info);
      v->offset = d->class_width_sum;
      d->class_width_sum += v->formatted_width;
      d->widest_class = std::max(d->widest_class, v->formatted_width);
    }
  }
}

// One design effect from one effect as written.
void fill_effect(ModelDesign* d, DesignEffect* e, EffectSpec* spec) {
  HostPool* pool = design_host::general_pool();
  int listed_cont = d->continuous_count - (d->user_vars ? d->user_vars->continuous_count : 0);
  e->continuous_count = spec->continuous.count;
  e->continuous = copy_ints(pool, spec->continuous.codes, spec->continuous.count);
  e->crossed_count = spec->crossed.count;
  e->nested_count = spec->nested.count;
  e->class_count = e->crossed_count + e->nested_count;
  e->class_members = design_host::alloc_zero<int32_t>(pool, e->class_count);
  if (e->class_members != nullptr) {
    if (e->crossed_count > 0) std::memcpy(e->class_members, spec->crossed.codes, 4 * e->crossed_count);
    if (e->nested_count > 0) std::memcpy(e->class_members + e->crossed_count, spec->nested.codes, 4 * e->nested_count);
  }
  // Name: "Intercept" in any case (trailing blanks ignored) becomes exactly that.
  if (spec->name != nullptr && spec->name_length != 0xFFFFFFFFu) {
    e->name = static_cast<char*>(host_pool_alloc(pool, spec->name_length + 1, HOST_BLOCK_ZEROED));
    std::memcpy(e->name, spec->name, spec->name_length);
    e->name[spec->name_length] = '\0';
    int t = trimmed_length(e->name, static_cast<int>(spec->name_length));
    if (t == 9 && compare_names_nocase(e->name, t, "Intercept", 9, nullptr) == 0) std::strcpy(e->name, "Intercept");
  }
  e->design = d;
  e->spec = spec;
  // Extra-variable codes become continuous table indices.
  if (d->user_vars != nullptr && d->user_vars->continuous_count > 0) {
    auto remap = [&](int32_t* codes, int n) {
      for (int i = 0; i < n; ++i)
        if (codes[i] <= -2 && codes[i] >= EFFECT_CODE_EXTRA_LAST) codes[i] = listed_cont - codes[i] - 2;
    };
    remap(e->continuous, e->continuous_count);
    remap(e->class_members, e->class_count);
  }
  // EFFECT-statement codes leave the CLASS block for the constructed list.
  int taken_crossed = 0, kept = 0, taken = 0;
  int32_t* constructed = design_host::alloc_zero<int32_t>(pool, e->class_count);
  for (int i = 0; i < e->class_count; ++i) {
    int32_t code = e->class_members[i];
    if (code <= EFFECT_CODE_STATEMENT_BASE) {
      constructed[taken++] = -code + EFFECT_CODE_STATEMENT_BASE;
      if (i < e->crossed_count) ++taken_crossed;
    } else {
      e->class_members[kept++] = code;
    }
  }
  e->crossed_count -= taken_crossed;
  e->class_count = kept;
  e->nested_count = kept - e->crossed_count;
  if (kept == 0 && e->class_members != nullptr) {
    host_pool_free(pool, e->class_members);
    e->class_members = nullptr;
  }
  e->crossed = e->class_members;
  e->nested = e->class_members ? e->class_members + e->crossed_count : nullptr;
  e->constructed_count = taken;
  if (taken > 0) {
    for (int k = 0; k < taken; ++k)
      constructed[k] = (d->effect_statements && constructed[k] < d->effect_statement_count)
                           ? d->effect_statements[2 * constructed[k]]
                           : 0;
    e->constructed = constructed;
    e->design_constructed_count = &d->constructed_count;
  } else if (constructed != nullptr) {
    host_pool_free(pool, constructed);
  }
  e->spec_name = e->name;
}

// Merged CLASS list: CLASS variables of the constructed members,
// then the effect's own CLASS members.
void merge_class_lists(ModelDesign* d, DesignEffect* e) {
  bool constructed_classes = false;
  for (int k = 0; k < e->constructed_count; ++k)
    if (d->constructed && d->constructed[e->constructed[k]].class_count > 0) constructed_classes = true;
  if (!constructed_classes) {
    e->merged_count = e->class_count;
    e->merged = e->class_members;
    return;
  }
  int capacity = e->class_count;
  for (int k = 0; k < e->constructed_count; ++k) capacity += d->constructed[e->constructed[k]].class_count;
  int32_t* merged = design_host::alloc_zero<int32_t>(design_host::general_pool(), capacity);
  int n = 0;
  auto has = [](const int32_t* list, int count, int32_t v) { return std::find(list, list + count, v) != list + count; };
  for (int k = 0; k < e->constructed_count; ++k) {
    const ConstructedEffect& c = d->constructed[e->constructed[k]];
    for (int m = 0; m < c.class_count; ++m) {
      int32_t v = c.class_members[m];
      if (!has(merged, n, v) && !has(e->class_members, e->class_count, v)) merged[n++] = v;
    }
  }
  for (int i = 0; i < e->class_count; ++i) merged[n++] = e->class_members[i];
  e->merged = merged;
  e->merged_count = n;
}

}  // namespace

int design_build(ModelDesign* d, HostDataSet* source, int continuous_list, int class_list, StatementNode* statement,
                 int effect_list, int no_intercept, int reduced_rank) {
  // Defaults.
  ParseContext* pc = step_parse_context();
  d->effect_name_limit = (pc != nullptr && pc->model_state != nullptr)
                             ? *reinterpret_cast<const int32_t*>(pc->model_state)
                             : DEFAULT_EFFECT_NAME_LIMIT;
  d->status = 0;
  d->default_descending = 0;
  d->default_order = 'M';
  d->default_coding = 0;
  d->default_missing = 0;
  d->default_reference = REFERENCE_LAST;
  d->label_separator = ' ';

  // The variable tables.
  build_variable_tables(d, source, continuous_list, class_list);

  // Constructed effects, once per design. The variables they add to the
  // tables are kept so that every rebuild puts them back at the same place.
  if (!d->constructed_built) {
    const int class_base = d->class_count, continuous_base = d->continuous_count;
    int rc = design_build_constructed_effects(d, source);
    if (rc != 0) return 1;
    d->constructed_class_vars =
        keep_added_entries(d->class_vars, class_base, d->class_count, &d->constructed_class_added);
    d->constructed_continuous_vars =
        keep_added_entries(d->continuous_vars, continuous_base, d->continuous_count, &d->constructed_continuous_added);
  }
  // Members of multimember effects are marked again on the new table.
  for (int k = 0; k < d->constructed_count; ++k) {
    const ConstructedEffect& ce = d->constructed[k];
    if (ce.type != 1) continue;
    for (int m = 0; m < ce.class_count; ++m)
      if (ce.class_members[m] >= 0 && ce.class_members[m] < d->class_count)
        d->class_vars[ce.class_members[m]].multimember = 1;
  }

  HostPool* pool = design_host::general_pool();
  DesignEffect* table = nullptr;
  if (effect_list >= 0) {
    // Count the written effects and their expansions.
    // The statement's effect list (an array of EffectSpec pointers, or a chain).
    const OptionEntry* entry = statement_entry(statement, effect_list);
    int count = 0;
    while (effect_list_at(entry, count) != nullptr) ++count;
    d->spec_count = count;
    d->expansions = design_host::alloc_zero<int32_t>(pool, count);
    int effects = 0;
    {
      for (int i = 0; i < count; ++i) {
        EffectSpec* s = effect_list_at(entry, i);
        int32_t e = 1;
        for (int k = 0; k < s->crossed.count; ++k)
          if (s->crossed.codes[k] <= EFFECT_CODE_STATEMENT_BASE)
            e *= statement_yield(d, -s->crossed.codes[k] + EFFECT_CODE_STATEMENT_BASE);
        d->expansions[i] = e;
        effects += e;
      }
    }
    table = design_host::alloc_zero<DesignEffect>(pool, static_cast<size_t>(effects) + 1);
    // Fill the effects in chain order.
    int next = 1;
    for (int i = 0; i < count; ++i) {
      EffectSpec* s = effect_list_at(entry, i);
      DesignEffect* e = &table[next];
      fill_effect(d, e, s);
      int32_t expansion = d->expansions[i];
      if (expansion > 1) {
        e->name = nullptr;
        int n = e->constructed_count;
        for (int m = 1; m < expansion; ++m) {
          table[next + m] = *e;
          table[next + m].constructed = copy_ints(pool, e->constructed, n);
        }
        // Copy m adds (m / S[k]) mod L[k] to member k; the last member varies fastest.
        for (int m = 0; m < expansion; ++m) {
          DesignEffect* c = &table[next + m];
          int32_t stride = 1;
          for (int k = n - 1; k >= 0; --k) {
            int32_t l = records_of(d, e->constructed[k]);
            c->constructed[k] += (m / stride) % l;
            stride *= l;
          }
        }
        for (int m = 0; m < expansion; ++m) effect_build_name(d, &table[next + m]);
      } else if (e->constructed_count > 0) {
        effect_build_name(d, e);
      }
      next += expansion;
    }
    d->effect_count = effects;
    // Flags and the intercept.
    d->flags =
        static_cast<uint8_t>(no_intercept ? (d->flags | DESIGN_NO_INTERCEPT) : (d->flags & ~DESIGN_NO_INTERCEPT));
    d->flags =
        static_cast<uint8_t>(reduced_rank ? (d->flags | DESIGN_REDUCED_RANK) : (d->flags & ~DESIGN_REDUCED_RANK));
    if (!(d->flags & DESIGN_NO_INTERCEPT)) {
      static char intercept_name[] = "Intercept";
      table[0] = DesignEffect{};
      table[0].name = intercept_name;
      table[0].spec_name = intercept_name;
      table[0].design = d;
      d->effects = table;
      d->effect_count += 1;
    } else {
      d->effects = table + 1;
    }
    d->effect_lookup = design_host::alloc_zero<EffectLookup>(pool, d->effect_count);
  }

  // Merged CLASS lists.
  for (int i = 0; i < d->effect_count; ++i) merge_class_lists(d, &d->effects[i]);
  return 0;
}

void effect_build_name(ModelDesign* d, DesignEffect* e) {
  struct Part {
    const char* text;
    int length;
  };
  auto var_part = [](const DesignVariable& v) {
    return v.info ? Part{v.info->name, v.info->name_length} : Part{"", 0};
  };
  // Parts in order: continuous, constructed, crossed, nested.
  int size = 1;
  auto add_size = [&](Part p, int extra) { size += p.length + 1 + extra; };
  for (int i = 0; i < e->continuous_count; ++i) add_size(var_part(d->continuous_vars[e->continuous[i]]), 0);
  for (int i = 0; i < e->constructed_count; ++i)
    add_size(Part{d->constructed[e->constructed[i]].name, d->constructed[e->constructed[i]].name_length}, 0);
  for (int i = 0; i < e->crossed_count; ++i) add_size(var_part(d->class_vars[e->crossed[i]]), 0);
  for (int i = 0; i < e->nested_count; ++i) add_size(var_part(d->class_vars[e->nested[i]]), 2);
  char* name = static_cast<char*>(host_pool_alloc(design_host::general_pool(), size, HOST_BLOCK_ZEROED));
  int n = 0;
  auto put = [&](Part p) {
    std::memcpy(name + n, p.text, p.length);
    n += p.length;
    name[n++] = '*';
  };
  for (int i = 0; i < e->continuous_count; ++i) put(var_part(d->continuous_vars[e->continuous[i]]));
  for (int i = 0; i < e->constructed_count; ++i)
    put(Part{d->constructed[e->constructed[i]].name, d->constructed[e->constructed[i]].name_length});
  for (int i = 0; i < e->crossed_count; ++i) put(var_part(d->class_vars[e->crossed[i]]));
  if (e->nested_count > 0) {
    if (n > 0) name[n - 1] = '(';
    for (int i = 0; i < e->nested_count; ++i) put(var_part(d->class_vars[e->nested[i]]));
    name[n - 1] = ')';
    name[n] = '\0';
  } else {
    name[n > 0 ? n - 1 : 0] = '\0';
    if (n > 0) --n;
  }
  if (static_cast<int>(std::strlen(name)) > d->effect_name_limit && d->effect_name_limit >= 0)
    name[d->effect_name_limit] = '\0';
  e->name = name;
}

int int_list_unique(int32_t* values, int count) {
  for (int i = 0; i + 1 < count; ++i) {
    if (values[i] == -1) continue;
    for (int j = i + 1; j < count; ++j)
      if (values[j] == values[i]) values[j] = -1;
  }
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (values[i] != -1) values[kept++] = values[i];
  return kept;
}
