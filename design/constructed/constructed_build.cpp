// EFFECT statements into constructed effects: one or more ConstructedEffect
// records per statement (split splines and polynomials make several), the
// design's EFFECT-statement table, and the standardization accumulators of
// standardized polynomials.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/statement_entries.h"
#include "design/records/effect_spec.h"
#include "design/records/model_design.h"
#include "hostif/message_ids.h"
#include "hostif/statement.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "hostif/missing_value.h"

namespace {

// Turns the EFFECT statements of the current procedure into the design's array of
// ConstructedEffect records. The entry point walks the parsed statements in order and hands each
// to the Builder method for its type, which checks options, registers variables in the design and
// appends records; the entry point then stamps these with statement-wide fields. After the last
// statement the records, statement pairs and lag pointers move from vectors into pool memory. A
// failing statement ends the build with 1 before any of these tables is stored, but variables
// registered by then are not taken back here.
HostPool* pool() { return design_host::general_pool(); }

// The copy is shallow: pointer members keep their targets, so those targets must live as long as
// the pool copy does.
template <class T>
T* copy_of(const T& value) {
  T* p = design_host::alloc_zero<T>(pool(), 1);
  *p = value;
  return p;
}
// Asks for at least one element, so an empty list does not become a request for zero elements.
int32_t* copy_ints(const std::vector<int32_t>& v) {
  int32_t* p = design_host::alloc_zero<int32_t>(pool(), std::max<size_t>(v.size(), 1));
  std::copy(v.begin(), v.end(), p);
  return p;
}
// The extra zeroed byte terminates the text, since memcpy brings over only the characters.
char* copy_text(const std::string& s) {
  char* p = static_cast<char*>(host_pool_alloc(pool(), s.size() + 1, HOST_BLOCK_ZEROED));
  std::memcpy(p, s.data(), s.size());
  return p;
}

// Falls back to the digits of the variable number when the lookup fails, so messages and generated
// names still have something to show.
std::string var_name(HostDataSet* source, int32_t number) {
  HostVarInfo* info = nullptr;
  if (host_var_info(source, number, &info) != 0 || info == nullptr) return std::to_string(number);
  return std::string(info->name, static_cast<size_t>(info->name_length));
}

// The fixed result 1 lets a caller report, raise the status and leave in one return statement.
int fail(ModelDesign* d, int number, std::initializer_list<HostMsgArg> args, int32_t code) {
  host_message(MSGSET_DESIGN, number, args.begin(), static_cast<int>(args.size()));
  design_raise_status(d, code);
  return 1;
}

struct Builder {
  ModelDesign* d;
  HostDataSet* source;
  std::vector<ConstructedEffect> records;
  // Holds pool addresses rather than addresses inside records, so they stay valid when that vector
  // reallocates.
  std::vector<LagOptions*> lags;
  // Element source - 1 is set when a standardized polynomial has source 1 or 2; the accumulators
  // are allocated from it after the last statement.
  bool sums[2] = {false, false};

  // The reference points into the vector and may dangle after the next add, so a caller must
  // finish one record before adding another.
  ConstructedEffect& add(const std::string& name) {
    records.emplace_back();
    ConstructedEffect& ce = records.back();
    ce.name = copy_text(name);
    ce.name_length = static_cast<int32_t>(name.size());
    // -1 stands for no single polynomial term; only polynomials with one record per term replace
    // it.
    ce.poly_term = -1;
    ce.separator = ' ';
    return ce;
  }

  // Adds continuous variables; a character one is refused (message 8).
  int add_continuous(const std::vector<int32_t>& numbers, std::vector<int32_t>& indices) {
    // An empty list succeeds without touching the design, which lets callers pass optional
    // variables straight through.
    indices.assign(numbers.size(), -1);
    if (numbers.empty()) return 0;
    if (design_add_continuous_variables(source, d, static_cast<int>(numbers.size()), numbers.data(), indices.data()) ==
        0)
      return 0;
    // The joint call only reports failure, so the variables are looked up again one by one; each
    // that is character, or cannot be looked up, gets its own message.
    for (size_t k = 0; k < numbers.size(); ++k) {
      HostVarInfo* info = nullptr;
      if (host_var_info(source, numbers[k], &info) == 0 && info && info->type != HOST_VAR_CHARACTER) continue;
      const std::string n = var_name(source, numbers[k]);
      host_message(MSGSET_DESIGN, MSG_CHAR_AS_CONTINUOUS,
                   std::initializer_list<HostMsgArg>{host_arg_text(n.data(), static_cast<int32_t>(n.size()))}.begin(),
                   1);
    }
    design_raise_status(d, STEP_RC_INTERNAL);
    return 1;
  }

  int multimember(const StatementNode* s, const std::string& name, const std::vector<int32_t>& vars) {
    int nw = 0;
    const int32_t* weights = entry_ints(s, 4, &nw);
    const HostMsgArg effect = host_arg_text(name.data(), static_cast<int32_t>(name.size()));
    // Weights are optional, but a given list must match the variables after duplicates were
    // dropped: three variables with two weights are refused.
    if (weights != nullptr && nw != static_cast<int>(vars.size()))
      return fail(d, MSG_MULTIMEMBER_WEIGHT_COUNT, {effect}, STEP_RC_INTERNAL);
    std::vector<int32_t> members;
    bool bad = false;
    // The loop goes on after a bad variable so that each one is reported. The -1 stored for it is
    // never used as an index, because bad ends the method first.
    for (int32_t v : vars) {
      const int i = design_find_class_variable(d, v);
      if (i < 0) {
        const std::string n = var_name(source, v);
        HostMsgArg args[2] = {host_arg_text(n.data(), static_cast<int32_t>(n.size())), effect};
        host_message(MSGSET_DESIGN, MSG_MULTIMEMBER_NOT_CLASS, args, 2);
        bad = true;
      }
      members.push_back(i);
    }
    if (bad) {
      design_raise_status(d, STEP_RC_INTERNAL);
      return 1;
    }
    // Marking waits until the whole list has passed, so a list with a non-CLASS variable marks
    // none of its members.
    for (int32_t i : members) d->class_vars[i].multimember = 1;
    // Without weights both ends of the range are null and w is empty; add_continuous then succeeds
    // at once, and the record keeps a null continuous list with count 0.
    std::vector<int32_t> w(weights ? weights : nullptr, weights ? weights + nw : nullptr), wi;
    if (add_continuous(w, wi) != 0) return 1;
    ConstructedEffect& ce = add(name);
    ce.type = 1;
    ce.class_count = static_cast<int32_t>(members.size());
    ce.class_members = copy_ints(members);
    ce.continuous_count = static_cast<int32_t>(wi.size());
    ce.continuous = wi.empty() ? nullptr : copy_ints(wi);
    ce.values = design_host::alloc_zero<double>(pool(), vars.size());
    ce.multimember[0] = (s->flags[1] & 0x80) != 0;
    ce.multimember[1] = (s->flags[1] & 0x40) != 0;
    return 0;
  }

  // Sorts the variables by what the design knows at this point: those already registered as CLASS
  // variables keep that role, and the rest are added as continuous ones. Both index lists keep the
  // statement's order.
  int collection(const std::string& name, const std::vector<int32_t>& vars) {
    std::vector<int32_t> classes, others, oi;
    for (int32_t v : vars) {
      const int i = design_find_class_variable(d, v);
      if (i >= 0) classes.push_back(i);
      else others.push_back(v);
    }
    // The comma expression must size oi before its data pointer is taken, as the call writes one
    // index per variable there. With no other variables the call is skipped and oi stays empty.
    if (!others.empty() && design_add_continuous_variables(source, d, static_cast<int>(others.size()), others.data(),
                                                           (oi.assign(others.size(), -1), oi.data())) != 0) {
      for (int32_t v : others) {
        HostVarInfo* info = nullptr;
        if (host_var_info(source, v, &info) == 0 && info && info->type != HOST_VAR_CHARACTER) continue;
        const std::string n = var_name(source, v);
        HostMsgArg args[2] = {host_arg_text(n.data(), static_cast<int32_t>(n.size())),
                              host_arg_text(name.data(), static_cast<int32_t>(name.size()))};
        host_message(MSGSET_DESIGN, MSG_COLLECTION_VARIABLE_KIND, args, 2);
      }
      design_raise_status(d, STEP_RC_INTERNAL);
      return 1;
    }
    ConstructedEffect& ce = add(name);
    ce.type = 2;
    ce.class_count = static_cast<int32_t>(classes.size());
    ce.class_members = classes.empty() ? nullptr : copy_ints(classes);
    ce.continuous_count = static_cast<int32_t>(oi.size());
    ce.continuous = oi.empty() ? nullptr : copy_ints(oi);
    return 0;
  }

  int spline(const StatementNode* s, const std::string& name, const std::vector<int32_t>& vars) {
    std::vector<int32_t> ci;
    if (add_continuous(vars, ci) != 0) return 1;
    SplineOptions o{};
    if (spline_effect_options(d, &o, static_cast<int>(vars.size()), s, name.data(), static_cast<int>(name.size())) != 0)
      return 1;
    const HostMsgArg effect = host_arg_text(name.data(), static_cast<int32_t>(name.size()));
    // The basis must keep a column after the boundary options take theirs.
    int size;
    // Counts basis columns only for the check below. Degree 3 gives 3 + 4 = 7 in this branch, or 3
    // without end knots; in the other branch 5 knots give 5 + 3 + 1 = 9.
    if ((o.knot_method == 1 || o.knot_method == 5) && !entry_given(s, 8)) {
      size = o.no_end_knots ? 3 : o.degree + 4;
    } else {
      size = o.knot_count + o.degree + 1;
      // This message does not end the statement by itself. Size 2 still passes the 0x04 test, 2 -
      // 1 = 1, while the 0x02 test refuses it from degree 1 up, 2 - 2 = 0.
      if (o.no_end_knots && o.knot_count < 3) {
        host_message(MSGSET_DESIGN, MSG_SPLINE_TOO_FEW_KNOTS);
        size = 2;
      }
    }
    // Bit 0x02 takes degree + 1 columns and bit 0x04 takes one; when both are set only the first
    // is tested. With degree 3, size 7 leaves 3 columns, but size 3 leaves -1 and fails.
    if ((s->flags[0] & 0x02) ? size - (o.degree + 1) < 1 : (s->flags[0] & 0x04) ? size - 1 < 1 : false)
      return fail(d, MSG_SPLINE_NO_COLUMNS_LEFT, {effect}, STEP_RC_INTERNAL);
    // Equal scales are accepted and give a single pass of the scale loop below.
    if (o.knot_method == 2 && o.last_scale < o.first_scale)
      return fail(d, MSG_SPLINE_SCALES_REVERSED, {host_arg_int(o.first_scale), host_arg_int(o.last_scale), effect},
                  STEP_RC_INTERNAL);
    // An unsplit spline stays one record that holds all its variables, under the plain effect
    // name.
    if (!o.split && !o.per_column_split) {
      ConstructedEffect& ce = add(name);
      ce.type = 3;
      ce.continuous_count = static_cast<int32_t>(ci.size());
      ce.continuous = copy_ints(ci);
      ce.spline = copy_of(o);
      ce.counts[2] = ce.continuous_count;
      return 0;
    }
    // Outside knot method 2 both bounds are 0, so the scale loop runs once and no scale suffix is
    // added.
    const int first = o.knot_method == 2 ? o.first_scale : 0, last = o.knot_method == 2 ? o.last_scale : 0;
    for (size_t v = 0; v < vars.size(); ++v)
      for (int scale = first; scale <= last; ++scale) {
        const int columns = spline_split_columns(&o, scale);
        for (int col = 1; col <= columns; ++col) {
          // Suffixes appear only where they tell records apart. Effect spl on x and z, scales 0 to
          // 1, 3 columns per scale, gives 2 * 2 * 3 = 12 records, from spl_x_S0:1 to spl_z_S1:3.
          std::string n = name;
          if (vars.size() > 1) n += "_" + var_name(source, vars[v]);
          if (last > first) n += "_S" + std::to_string(scale);
          if (columns > 1) n += ":" + std::to_string(col);
          ConstructedEffect& ce = add(n);
          ce.type = 3;
          ce.continuous_count = 1;
          ce.continuous = copy_ints({ci[v]});
          ce.counts[2] = 1;
          // Each record needs its own options because the scale differs; arrays reached through
          // pointers in o remain shared.
          SplineOptions own = o;
          own.scale = scale;
          ce.spline = copy_of(own);
          ce.part_of_split = 1;
          ce.not_first_column = col > 1;
        }
      }
    return 0;
  }

  int polynomial(const StatementNode* s, const std::string& name, const std::vector<int32_t>& vars) {
    const HostMsgArg effect = host_arg_text(name.data(), static_cast<int32_t>(name.size()));
    // Tested before add_continuous, so a refused statement leaves the design's continuous
    // variables as they were.
    if (design_has_class_variable(d, static_cast<int>(vars.size()), vars.data()))
      return fail(d, MSG_POLY_CLASS_VARIABLE, {effect}, STEP_RC_INTERNAL);
    std::vector<int32_t> ci;
    if (add_continuous(vars, ci) != 0) return 1;
    const uint8_t f2 = s->flags[2], f3 = s->flags[3];
    PolynomialOptions o{};
    o.single_record = (f2 & 0x08) != 0;
    // Zero means no standardization, and the prefix and accumulator steps below rely on it; the
    // default 3 applies only when bit 0x04 is set.
    o.standardize = (f2 & 0x04) ? static_cast<uint8_t>(entry_number(s, 16, 3)) : 0;
    o.label_style = (f3 & 0x80) ? 1 : 0;
    // Conflicting label bits are reported but not fatal: the style drops back to 0 and the build
    // goes on.
    if ((f3 & 0x80) && (f2 & 0x01)) {
      host_message(MSGSET_DESIGN, MSG_POLY_LABELS_CONFLICT);
      o.label_style = 0;
    }
    o.with_effect_name = (f3 & 0x40) && !o.single_record;
    o.source = static_cast<uint8_t>(entry_number(s, 20, 3));
    o.variable_count = static_cast<int32_t>(ci.size());
    o.variables = copy_ints(ci);
    o.degree = static_cast<int32_t>(entry_number(s, 15, 1));
    // The degree serves as the default here, so it has to be read first.
    o.max_power = static_cast<int32_t>(entry_number(s, 21, o.degree));
    int n = 0;
    const char* t = nullptr;
    // The pointer from entry_text is kept without a copy, as for the power sign and separator
    // below, so that text must outlive the options. The length is stored beside it.
    if (o.standardize != 0 && !(f2 & 0x02)) {
      t = entry_text(s, 17, &n);
      o.prefix = t ? t : "s_";
      o.prefix_length = t ? n : 2;
    }
    t = entry_text(s, 18, &n);
    o.power = t ? t : "^";
    o.power_length = t ? n : 1;
    if (!(f3 & 0x20)) {
      t = entry_text(s, 19, &n);
      o.separator = t ? t : "*";
      o.separator_length = t ? n : 1;
    }
    // A degree below 1 never reaches poly_build_terms. That call has to succeed before the term
    // count, offsets and list are read further down.
    if (o.degree < 1 || poly_build_terms(pool(), &o) != 0) {
      host_message(MSGSET_SHARED, MSG_MATRIX_TOO_LARGE);
      design_raise_status(d, STEP_RC_INTERNAL);
      return 1;
    }
    if (o.standardize != 0 && (o.source == 1 || o.source == 2)) sums[o.source - 1] = true;
    // All records of the statement share this one copy, so a change made through one of them shows
    // in the others.
    PolynomialOptions* shared = copy_of(o);
    const int records = o.single_record ? 1 : o.term_count;
    for (int r = 0; r < records; ++r) {
      ConstructedEffect& ce = add(name);
      ce.type = 4;
      ce.polynomial = shared;
      ce.poly_term = o.single_record ? -1 : r;
      std::vector<int32_t> members;
      if (o.single_record) {
        members = ci;
      } else {
        // Record r owns the half-open range between two offsets: with offsets 0, 1, 3 record 1
        // takes term_list[1] and term_list[2]. These are positions in the statement's variable
        // list, which ci turns into design indices.
        for (int j = o.term_offsets[r]; j < o.term_offsets[r + 1]; ++j)
          members.push_back(ci[static_cast<size_t>(o.term_list[j])]);
      }
      ce.continuous_count = static_cast<int32_t>(members.size());
      ce.continuous = copy_ints(members);
      // A single record carries values for all terms, while a record per term carries one;
      // term_values is sized from this count.
      ce.counts[0] = ce.counts[1] = o.single_record ? o.term_count : 1;
      ce.counts[2] = o.variable_count;
      ce.term_values = design_host::alloc_zero<double>(pool(), static_cast<size_t>(ce.counts[0]));
      poly_effect_build_labels(d, &ce, name.data(), static_cast<int>(name.size()));
    }
    return 0;
  }

  int lag(const StatementNode* s, const std::string& name, const std::vector<int32_t>& vars) {
    const HostMsgArg effect = host_arg_text(name.data(), static_cast<int32_t>(name.size()));
    int nt = 0, nl = 0, nw = 0;
    const int32_t* time = entry_ints(s, 24, &nt);
    const int32_t* lagv = entry_ints(s, 23, &nl);
    const int32_t* weight = entry_ints(s, 25, &nw);
    // Both required lists are checked before add_class runs, so a statement lacking either one
    // registers nothing.
    if (time == nullptr) return fail(d, MSG_LAG_NO_TIME_VARIABLE, {effect}, STEP_RC_INTERNAL);
    if (lagv == nullptr) return fail(d, MSG_LAG_NO_VARIABLES, {effect}, STEP_RC_INTERNAL);
    auto add_class = [&](int32_t number) {
      // Must be asked before the variable is added: only one that was new gets coding 2, while a
      // CLASS variable already in the design keeps its coding.
      const bool had = design_find_class_variable(d, number) >= 0;
      int32_t n = number;
      design_add_class_variable(source, d, 0, &n);
      const int i = design_find_class_variable(d, number);
      if (!had && i >= 0) d->class_vars[i].coding = 2;
      return i;
    };
    LagOptions o{};
    o.lag = static_cast<int32_t>(entry_number(s, 22, 1));
    o.time_var = add_class(time[0]);
    std::vector<int32_t> lag_classes;
    for (int i = 0; i < nl; ++i) lag_classes.push_back(add_class(lagv[i]));
    o.lag_var_count = nl;
    o.lag_vars = copy_ints(lag_classes);
    // This variable is looked up and not added, so it must already be a CLASS variable by now;
    // those added just above as time or lag variables count too.
    o.variable = design_find_class_variable(d, vars[0]);
    if (o.variable < 0) {
      const std::string n = var_name(source, vars[0]);
      return fail(d, MSG_LAG_VARIABLE_NOT_CLASS, {host_arg_text(n.data(), static_cast<int32_t>(n.size())), effect},
                  STEP_RC_INTERNAL);
    }
    o.weight_var = -1;
    if (weight != nullptr) {
      std::vector<int32_t> wi;
      if (add_continuous({weight[0]}, wi) != 0) return 1;
      o.weight_var = wi[0];
    }
    o.no_values = (s->flags[0] & 0x40) != 0;
    // -1 means no lag level; the per-observation lookup sets the same value again before each
    // search.
    o.current = -1;
    ConstructedEffect& ce = add(name);
    ce.type = 5;
    ce.class_count = 1;
    ce.class_members = copy_ints({o.variable});
    ce.lag = copy_of(o);
    // Only lags with several lag variables or a weight enter the separate table; the others are
    // reachable through their record alone.
    if (nl > 1 || o.weight_var >= 0) lags.push_back(ce.lag);
    return 0;
  }
};

std::vector<int32_t> unique_variables(const StatementNode* s) {
  int n = 0;
  const int32_t* list = entry_ints(s, 3, &n);
  std::vector<int32_t> v(list ? list : nullptr, list ? list + n : nullptr);
  // The list is shortened in place and the returned length cuts off the leftover tail.
  if (!v.empty()) v.resize(static_cast<size_t>(int_list_unique(v.data(), static_cast<int>(v.size()))));
  return v;
}

// Uses the first listed name; a missing or empty name list gives EFFECT.
std::string effect_name(const StatementNode* s) {
  const OptionEntry* e = statement_entry(s, 1);
  if (e == nullptr || e->items == nullptr) return "EFFECT";
  const auto* list = static_cast<const EffectNameList*>(e->items);
  if (list->count <= 0 || list->items == nullptr) return "EFFECT";
  return std::string(list->items[0].text, static_cast<size_t>(list->items[0].length));
}

}  // namespace

int design_build_constructed_effects(ModelDesign* d, HostDataSet* source) {
  // Without a running procedure there is no statement list: the loop is skipped, the counts become
  // 0 and the build still succeeds.
  ParseContext* pc =
      (g_host && g_host->step && g_host->step->procedure) ? g_host->step->procedure->parse_context : nullptr;
  Builder b{d, source, {}, {}, {false, false}};
  std::vector<int32_t> pairs;
  for (StatementNode* s = pc ? pc->statements : nullptr; s != nullptr; s = s->next) {
    // The trailing blank is part of the comparison, so a longer name that merely begins with
    // EFFECT does not match.
    if (std::memcmp(s->name, "EFFECT ", 7) != 0) continue;
    const std::string name = effect_name(s);
    const std::vector<int32_t> vars = unique_variables(s);
    if (vars.empty())
      return fail(d, MSG_EFFECT_NO_VARIABLES, {host_arg_text(name.data(), static_cast<int32_t>(name.size()))},
                  STEP_RC_SYNTAX);
    // Kept as an index because adding records may move the vector.
    const size_t u = b.records.size();
    int rc = 0;
    // A statement without a type entry yields 0 and so ends in the default branch as an internal
    // error.
    switch (static_cast<int>(entry_number(s, 2, 0))) {
      case 1:
        rc = b.multimember(s, name, vars);
        break;
      case 2:
        rc = b.collection(name, vars);
        break;
      case 3:
        rc = b.spline(s, name, vars);
        break;
      case 4:
        rc = b.polynomial(s, name, vars);
        break;
      case 5:
        rc = b.lag(s, name, vars);
        break;
      default:
        host_internal_error("An EFFECT statement has an unknown type.");
        design_raise_status(d, STEP_RC_INTERNAL);
        return 1;
    }
    if (rc != 0) return 1;
    const int f = static_cast<int>(b.records.size() - u);
    const uint8_t details = (s->flags[0] & 0x08) != 0;
    char separator = ' ';
    if (details) {
      int n = 0;
      const char* text = entry_text(s, 14, &n);
      const HostMsgArg effect = host_arg_text(name.data(), static_cast<int32_t>(name.size()));
      // An empty text keeps the blank and a longer one is cut to its first character, each with a
      // message: the text "/-" gives '/'.
      if (text != nullptr && n == 0) host_message(MSGSET_DESIGN, MSG_SEPARATOR_EMPTY, &effect, 1);
      else if (text != nullptr) separator = text[0];
      if (text != nullptr && n > 1) host_message(MSGSET_DESIGN, MSG_SEPARATOR_FIRST_CHAR, &effect, 1);
    }
    // For a split spline this separates the two names: the record is called spl:2 while its label
    // name stays spl. When several is false, label_name and name are the same pointer, so the text
    // must not be released twice.
    const bool several = f > 1 || b.records[u].type == 4;
    for (int r = 0; r < f; ++r) {
      ConstructedEffect& ce = b.records[u + static_cast<size_t>(r)];
      ce.details = details;
      ce.separator = separator;
      ce.first_record = static_cast<int32_t>(u);
      ce.records = f;
      ce.first_of_statement = r == 0;
      if ((ce.type == 3 && (ce.part_of_split || f > 1)) || (ce.type == 4 && f > 1)) ce.statement_records = f;
      ce.label_name = several ? copy_text(name) : ce.name;
      ce.label_name_length = several ? static_cast<int32_t>(name.size()) : ce.name_length;
    }
    // Each statement adds its first record and its record count: statements giving 1 and 3 records
    // yield 0, 1, 1, 3, and half the length, 2, is the statement count.
    pairs.push_back(static_cast<int32_t>(u));
    pairs.push_back(f);
  }
  // The tables.
  d->effect_statement_count = static_cast<int32_t>(pairs.size() / 2);
  d->effect_statements = pairs.empty() ? nullptr : copy_ints(pairs);
  d->constructed_count = static_cast<int32_t>(b.records.size());
  d->constructed = design_host::alloc_zero<ConstructedEffect>(pool(), b.records.size());
  // Copies the records member by member; the lists, names and options they point to are already in
  // the pool, so they outlast the builder.
  if (!b.records.empty()) std::copy(b.records.begin(), b.records.end(), d->constructed);
  d->lag_count = static_cast<int32_t>(b.lags.size());
  if (!b.lags.empty()) {
    auto** table = design_host::alloc_zero<LagOptions*>(pool(), b.lags.size());
    // The table holds the same pointers as the records' lag members, so state written through one
    // is seen through the other.
    std::copy(b.lags.begin(), b.lags.end(), table);
    d->lags = table;
  }
  // Standardization accumulators over every continuous variable of a constructed effect.
  for (int r = 0; r < 2; ++r) {
    if (!b.sums[r]) continue;
    std::vector<char> used(static_cast<size_t>(d->continuous_count), 0);
    // Marking first and collecting afterwards gives each variable once, in ascending order,
    // however many records use it.
    for (const ConstructedEffect& ce : b.records)
      for (int m = 0; m < ce.continuous_count; ++m) used[static_cast<size_t>(ce.continuous[m])] = 1;
    std::vector<int32_t> list;
    for (int v = 0; v < d->continuous_count; ++v)
      if (used[static_cast<size_t>(v)]) list.push_back(v);
    StandardizationSums s{};
    s.count = static_cast<int32_t>(list.size());
    s.variables = copy_ints(list);
    // The sums have a slot for every continuous variable of the design, not just the listed ones:
    // with 5 variables of which 1 and 3 are used, the count is 2 but each array has 5 slots.
    s.sum1 = design_host::alloc_zero<double>(pool(), static_cast<size_t>(std::max(d->continuous_count, 1)));
    s.sum2 = design_host::alloc_zero<double>(pool(), static_cast<size_t>(std::max(d->continuous_count, 1)));
    d->standardization[r] = copy_of(s);
  }
  // Set last, so a build that failed earlier does not set it.
  d->constructed_built = 1;
  return 0;
}
