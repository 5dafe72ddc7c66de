// Level order of a CLASS variable: sorts its levels by its order letter and
// descending flag, resolves its reference level and moves it last (except
// under reduced-rank coding), then builds its coding matrix.
#include <cmath>
#include <cstring>
#include <vector>

#include "design/records/design_host.h"
#include "design/levelize/coding_matrix.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "hostif/message_ids.h"
#include "support/text/padded_text.h"

namespace {

bool is_numeric(const DesignVariable& v) { return v.info == nullptr || v.info->type != HOST_VAR_CHARACTER; }
bool has_format(const DesignVariable& v) { return v.info != nullptr && v.info->format_name_length != 0; }
int round_up_8(int n) { return (n + 7) / 8 * 8; }

struct SortPlan {
  int key_width;        // bytes of the key
  int record_size;      // bytes of a record
  const char* primary;  // key spec
  const char* secondary;
};

SortPlan plan_for(int32_t letter, bool descending, const DesignVariable& v, int raw_len) {
  const bool num = is_numeric(v);
  const int w = v.formatted_width;
  switch (letter) {
    case ORDER_DATA:
      return {8, 8, descending ? "-L" : "L", nullptr};
    case ORDER_FREQ:
      return {8, 8, descending ? "L" : "-L", nullptr};
    case ORDER_INTERNAL:
      return num ? SortPlan{8, 8, descending ? "-D" : "D", nullptr}
                 : SortPlan{raw_len, raw_len, descending ? "-S" : "S", nullptr};
    case ORDER_FREQ_FORMATTED:
      return {w + 8, round_up_8(w + 8), descending ? "X" : "-X", descending ? "-S" : "S"};
    case ORDER_FREQ_DATA:
      return {16, 16, descending ? "X" : "-X", descending ? "-L" : "L"};
    case ORDER_FREQ_INTERNAL:
      return num ? SortPlan{16, 16, descending ? "X" : "-X", descending ? "-D" : "D"}
                 : SortPlan{raw_len + 8, round_up_8(raw_len + 8), descending ? "X" : "-X", descending ? "-S" : "S"};
    default:  // ORDER_FORMATTED
      return {w, w, descending ? "-S" : "S", nullptr};
  }
}

// One sort record per level, in the engine's (formatted) order.
void fill_record(uint8_t* r, int32_t letter, const DesignVariable& v, const LevelNode* node, int level, int raw_len) {
  auto put64 = [](uint8_t* at, int64_t x) { std::memcpy(at, &x, 8); };
  auto put_raw = [&](uint8_t* at) {
    if (is_numeric(v)) std::memcpy(at, &v.raw[level].number, 8);
    else std::memcpy(at, v.raw[level].text, std::min<int>(raw_len, v.raw[level].length));
  };
  switch (letter) {
    case ORDER_DATA:
      put64(r, node->first_appearance);
      break;
    case ORDER_FREQ:
      put64(r, node->frequency);
      break;
    case ORDER_INTERNAL:
      put_raw(r);
      break;
    case ORDER_FREQ_FORMATTED:
      put64(r, node->frequency);
      std::memcpy(r + 8, v.levels[level], v.formatted_width);
      break;
    case ORDER_FREQ_DATA:
      put64(r, node->frequency);
      put64(r + 8, node->first_appearance);
      break;
    case ORDER_FREQ_INTERNAL:
      put64(r, node->frequency);
      put_raw(r + 8);
      break;
    default:
      std::memcpy(r, v.levels[level], v.formatted_width);
      break;
  }
}

// Level i becomes old level perm[i] (texts and raw records).
void apply_permutation(DesignVariable& v, int n, const int32_t* perm) {
  std::vector<char*> texts(v.levels, v.levels + n);
  std::vector<LevelValue> raws(v.raw, v.raw + n);
  for (int i = 0; i < n; ++i) {
    v.levels[i] = texts[perm[i]];
    v.raw[i] = raws[perm[i]];
  }
}

// Index of the level whose text matches the reference value, or -1.
int find_reference_level(const DesignVariable& v, int n) {
  int len = c_string_length(v.reference_value);
  std::vector<char> ref(v.reference_value, v.reference_value + len);
  if (!v.justification_kept && len > 0) justify_text(ref.data(), len, 'l', nullptr, nullptr);
  int t = trimmed_length(ref.data(), len);
  for (int i = 0; i < n; ++i) {
    if (trimmed_length(v.levels[i], v.formatted_width) == t && std::memcmp(v.levels[i], ref.data(), t) == 0) return i;
  }
  return -1;
}

}  // namespace

void order_levels_and_code(HostPool* pool, LevelizeEngine* engine, ModelDesign* d, int index, char** levels) {
  DesignVariable& v = d->class_vars[index];
  const int n = v.level_count;
  v.levels = levels;
  // Normalise.
  switch (v.order) {
    case ORDER_DATA:
    case ORDER_FREQ:
    case ORDER_INTERNAL:
    case ORDER_FORMATTED:
    case ORDER_FREQ_FORMATTED:
    case ORDER_FREQ_DATA:
    case ORDER_FREQ_INTERNAL:
      break;
    default:
      v.order = d->default_order != 0 ? d->default_order : ORDER_FORMATTED;
  }
  if (v.reference_level != REFERENCE_FIRST && v.reference_level != REFERENCE_LAST &&
      v.reference_level != REFERENCE_BY_VALUE && (v.reference_level < 0 || v.reference_level >= n))
    v.reference_level = REFERENCE_LAST;
  if (v.descending != 0 && v.descending != 1) v.descending = 0;

  // Decide whether to sort.
  int32_t letter = v.order;
  bool by_value_for_formatted = false;
  bool sort = true;
  if (letter == ORDER_FORMATTED) {
    if (is_numeric(v) && !has_format(v)) {
      letter = ORDER_INTERNAL;
      by_value_for_formatted = true;
    } else {
      sort = v.descending != 0;
    }
  }

  // Sort and apply.
  if (sort && n > 1) {
    int raw_len = (!is_numeric(v) && n > 0) ? v.raw[0].length : 8;
    SortPlan plan = plan_for(letter, v.descending != 0, v, raw_len);
    std::vector<uint8_t> records(static_cast<size_t>(n) * plan.record_size, 0);
    std::vector<int32_t> perm(n);
    const LevelNode* node = engine->lists[index];
    for (int i = 0; i < n; ++i, node = node->next) {
      perm[i] = i;
      fill_record(records.data() + static_cast<size_t>(i) * plan.record_size, letter, v, node, i, raw_len);
    }
    sort_typed_records(records.data(), n, perm.data(), plan.primary, plan.secondary, plan.key_width, plan.record_size);
    bool changed = false;
    for (int i = 0; i < n; ++i) changed = changed || perm[i] != i;
    if (by_value_for_formatted && changed && !v.descending && !(d->flags & DESIGN_KEEP_ORDER_FLAG) &&
        v.reordered_by_value == 0)
      v.reordered_by_value = 1;
    apply_permutation(v, n, perm.data());
  }

  // Resolve the reference level.
  if (v.reference_level == REFERENCE_FIRST) {
    v.reference_level = 0;
  } else if (v.reference_level == REFERENCE_LAST) {
    v.reference_level = n - 1;
  } else if (v.reference_level == REFERENCE_BY_VALUE) {
    int r = find_reference_level(v, n);
    if (r < 0) {
      // The name with its length is one text argument.
      HostMsgArg args[1] = {host_arg_text(v.info ? v.info->name : "", v.info ? v.info->name_length : 0)};
      host_message(MSGSET_SHARED, MSG_REF_LEVEL_NOT_FOUND, args, 1);
      host_step_exit(STEP_RC_SYNTAX, 0);
      return;
    }
    v.reference_level = r;
  }

  // Move the reference level last.
  const int r = v.reference_level;
  if (!(d->flags & DESIGN_REDUCED_RANK) && r != n - 1 && !v.keep_reference_position && n > 1) {
    std::vector<int32_t> perm(n);
    for (int i = 0; i < n - 1; ++i) perm[i] = i < r ? i : i + 1;
    perm[n - 1] = r;
    apply_permutation(v, n, perm.data());
  }

  // Coding matrix.
  v.coding_matrix = nullptr;
  build_coding_matrix(pool, d, &v);
}
