// The levelization rules shared by every pass (see level_rules.h).
#include "design/levelize/level_rules.h"

#include <algorithm>
#include <cstring>

#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "design/records/missing_test.h"
#include "support/text/padded_text.h"

namespace level_rules {

namespace {
constexpr double LARGEST_WEIGHT = 9.223372036854776e18;  // beyond: the weight does not fit 64 bits
bool is_character(const DesignVariable& v) { return v.info != nullptr && v.info->type == HOST_VAR_CHARACTER; }
}  // namespace

int64_t observation_weight(bool has_frequency, double f) {
  if (!has_frequency) return 1;
  if (is_missing_value(f) || !(f >= 1.0) || f > LARGEST_WEIGHT) return 0;
  return static_cast<int64_t>(f);
}

bool raw_value_missing(const DesignVariable& v, double number, const char* text, int64_t length) {
  if (!is_character(v)) return is_missing_value(number) != 0;
  return trimmed_length(text, static_cast<int>(length)) == 0;
}

bool missing_value_skipped(const DesignVariable& v, bool keep_missing) {
  return (keep_missing && !v.missing_level) || v.multimember;
}

bool engine_value_missing(const LevelizeEngine* e, const ModelDesign* d, int i) {
  const DesignVariable& v = d->class_vars[i];
  if (!is_character(v)) return raw_value_missing(v, e->numeric_raw[e->kind_index[i]], nullptr, 0);
  const RawTextSlot& s = e->char_raw[e->kind_index[i]];
  return raw_value_missing(v, 0, s.buffer, s.length);
}

bool observation_counts(const LevelizeEngine* e, const ModelDesign* d) {
  if (d->flags2 & DESIGN2_KEEP_MISSING) return true;
  for (int i = 0; i < d->class_count; ++i) {
    const DesignVariable& v = d->class_vars[i];
    if (v.info != nullptr && !v.missing_level && !v.multimember && engine_value_missing(e, d, i)) return false;
  }
  for (int k = 0; k < d->continuous_count; ++k)
    if (is_missing_value(e->continuous_values[k])) return false;
  return true;
}

void keep_smaller(double* kept, double x) {
  if (is_missing_value(x) || (!is_missing_value(*kept) && x < *kept)) *kept = x;
}

void keep_smaller(char* kept, const char* x, int64_t length) {
  if (length > 0 && std::memcmp(x, kept, static_cast<size_t>(length)) < 0)
    std::memcpy(kept, x, static_cast<size_t>(length));
}

void widen_ranges(LevelizeEngine* e, const ModelDesign* d) {
  for (int k = 0; k < d->continuous_count; ++k) {
    const double x = e->continuous_values[k];
    if (is_missing_value(x)) continue;
    if (is_missing_value(e->minima[k]) || !(e->minima[k] < x)) e->minima[k] = x;
    if (is_missing_value(e->maxima[k]) || !(e->maxima[k] > x)) e->maxima[k] = x;
  }
}

std::string raw_key(const DesignVariable& v, double number, const char* text, int64_t length) {
  if (!is_character(v)) return std::string(reinterpret_cast<const char*>(&number), sizeof number);
  std::string key(static_cast<size_t>(std::max(v.info->length, 0)), ' ');
  if (text != nullptr) std::memcpy(key.data(), text, static_cast<size_t>(std::min<int64_t>(length, v.info->length)));
  return key;
}

}  // namespace level_rules
