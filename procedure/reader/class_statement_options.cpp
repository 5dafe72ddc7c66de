// The CLASS statement's options applied to the design and its CLASS
// variables (the STRATA and TEST variables). They act only when the
// procedure's MISSING option is given; the caller checks that. Global forms
// act on the design's defaults and every variable; per-variable forms
// address the design's CLASS table by the variable's position in the CLASS
// statement (from 1), and a position beyond the table is ignored.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "design/levelize/levelize_engine.h"
#include "hostif/statement.h"
#include "procedure/reader/reader_internal.h"
#include "support/host/host_access_parser.h"
#include "support/text/padded_text.h"

namespace {

// Entries and flags of the CLASS statement's options in the procedure statement.
constexpr int kPerVarOrderPos = 49, kPerVarOrderCode = 50, kOrder = 51;
constexpr int kPerVarRefPos = 52, kPerVarRefCode = 53, kPerVarRefText = 54, kRef = 55;
// (The code lists 57, 66 and 67 of DESCENDING and MISSING hold only -1; the
// positions of 56 and 65 say which variables they name.)
constexpr int kPerVarDescPos = 56, kDesc = 58;
constexpr int kPerVarCprefixPos = 59, kPerVarCprefix = 60, kCprefix = 61;
constexpr int kPerVarLprefixPos = 62, kPerVarLprefix = 63, kLprefix = 64;
constexpr int kPerVarMissingPos = 65;
constexpr int kTruncateValue = 68, kTruncateFlag = 69;

std::span<const int32_t> codes(const StatementNode* node, int k) {
  const OptionEntry* e = statement_entry(node, k);
  if (e == nullptr || e->count <= 0 || e->items == nullptr) return {};
  return {static_cast<const int32_t*>(e->items), static_cast<size_t>(e->count)};
}

std::span<const double> numbers(const StatementNode* node, int k) {
  const OptionEntry* e = statement_entry(node, k);
  if (e == nullptr || e->count <= 0 || e->items == nullptr) return {};
  return {static_cast<const double*>(e->items), static_cast<size_t>(e->count)};
}

// The CLASS variable at statement position `position` (from 1), or null.
DesignVariable* at_position(ModelDesign* d, int32_t position) {
  return (position >= 1 && position <= d->class_count) ? &d->class_vars[position - 1] : nullptr;
}

// An ORDER= code as an order letter; 0 for an unknown code.
int32_t order_letter(int32_t code) {
  switch (code) {
    case 0:
      return ORDER_FORMATTED;
    case -1:
      return ORDER_DATA;
    case -2:
      return ORDER_FREQ;
    case -3:
      return ORDER_INTERNAL;
    default:
      return 0;
  }
}

// An integer option value, truncated; values beyond 32 bits are held at the limit.
int32_t truncated(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

// A pool copy of a quoted reference value, left-justified and NUL-terminated.
char* reference_text(const OptionEntry* texts, int index, HostPool* pool) {
  const char* text = nullptr;
  int32_t length = 0;
  if (texts == nullptr || host_list_item_text(texts->items, index, &text, &length) != 0 || length < 0) return nullptr;
  auto* copy = reader_alloc<char>(pool, static_cast<size_t>(length) + 1, READER_GROUP_BLOCK);
  std::memcpy(copy, text, static_cast<size_t>(length));
  justify_text(copy, length, 'L', nullptr, nullptr);
  return copy;
}

// Name- or label-prefix widths: the design's is -1, then each global value;
// copied to every variable; then each per-variable value.
void apply_prefix(ModelDesign* d, const StatementNode* node, int global, int pos_entry, int value_entry,
                  int32_t ModelDesign::*design_field, int32_t DesignVariable::*var_field) {
  d->*design_field = -1;
  for (double v : numbers(node, global)) d->*design_field = truncated(v);
  for (int i = 0; i < d->class_count; ++i) d->class_vars[i].*var_field = d->*design_field;
  auto positions = codes(node, pos_entry);
  auto values = numbers(node, value_entry);
  for (size_t k = 0; k < positions.size() && k < values.size(); ++k)
    if (DesignVariable* v = at_position(d, positions[k])) v->*var_field = truncated(values[k]);
}

// Per-variable options that set a field to 1 (DESCENDING, MISSING).
void apply_per_variable_switch(ModelDesign* d, const StatementNode* node, int pos_entry,
                               int32_t DesignVariable::*field) {
  for (int32_t p : codes(node, pos_entry))
    if (DesignVariable* v = at_position(d, p)) v->*field = 1;
}

}  // namespace

void apply_class_statement_options(ModelDesign* d, const StatementNode* node, HostPool* pool) {
  // Width rule: TRUNCATE=n gives n, TRUNCATE alone 0 (16 bytes), none -1 (the format's).
  if (statement_flag(node, kTruncateFlag)) {
    const OptionEntry* e = statement_entry(node, kTruncateValue);
    d->class_width_rule = (e != nullptr && e->given) ? truncated(e->number) : 0;
  } else {
    d->class_width_rule = -1;
  }
  // Order: the last global code counts, for the design and every variable.
  for (int32_t code : codes(node, kOrder)) {
    int32_t letter = order_letter(code);
    if (letter == 0) continue;
    d->default_order = letter;
    for (int i = 0; i < d->class_count; ++i) d->class_vars[i].order = letter;
  }
  {
    auto positions = codes(node, kPerVarOrderPos);
    auto values = codes(node, kPerVarOrderCode);
    for (size_t k = 0; k < positions.size() && k < values.size(); ++k)
      if (DesignVariable* v = at_position(d, positions[k]); v != nullptr && order_letter(values[k]) != 0)
        v->order = order_letter(values[k]);
  }
  // Every variable's formatted width follows the width rule.
  for (int i = 0; i < d->class_count; ++i) d->class_vars[i].formatted_width = d->class_width_rule;
  // Reference level: the last global code, then the per-variable ones.
  for (int32_t code : codes(node, kRef)) {
    d->default_reference = code;
    for (int i = 0; i < d->class_count; ++i) d->class_vars[i].reference_level = code;
  }
  {
    auto positions = codes(node, kPerVarRefPos);
    auto values = codes(node, kPerVarRefCode);
    const OptionEntry* texts = statement_entry(node, kPerVarRefText);
    int next_text = 0;
    for (size_t k = 0; k < positions.size() && k < values.size(); ++k) {
      // Each value reference takes the next quoted text, whether or not its position is in the table.
      char* text = values[k] == REFERENCE_BY_VALUE ? reference_text(texts, next_text++, pool) : nullptr;
      DesignVariable* v = at_position(d, positions[k]);
      if (v == nullptr) continue;
      v->reference_level = values[k];
      if (values[k] == REFERENCE_BY_VALUE) v->reference_value = text;
    }
  }
  // Descending: globally when given at all, then per variable.
  for (size_t k = 0; k < codes(node, kDesc).size(); ++k) d->default_descending = 1;
  for (int i = 0; i < d->class_count; ++i) d->class_vars[i].descending = d->default_descending;
  apply_per_variable_switch(d, node, kPerVarDescPos, &DesignVariable::descending);
  // Name and label prefixes.
  apply_prefix(d, node, kCprefix, kPerVarCprefixPos, kPerVarCprefix, &ModelDesign::default_name_prefix,
               &DesignVariable::name_prefix_width);
  apply_prefix(d, node, kLprefix, kPerVarLprefixPos, kPerVarLprefix, &ModelDesign::default_label_prefix,
               &DesignVariable::label_prefix_width);
  // Missing values form a level: the procedure's MISSING (and a global
  // MISSING of the CLASS statement) for every variable.
  d->default_missing = 1;
  for (int i = 0; i < d->class_count; ++i) d->class_vars[i].missing_level = d->default_missing;
  apply_per_variable_switch(d, node, kPerVarMissingPos, &DesignVariable::missing_level);
}
