// The strata and group LevelRecords of a BY group: each stratum's or group's
// level indices, level values, variable types and lengths, and its label
// ("Stratum 2: x = a y = 3") with the values text ("a 3 "). Strata with
// observations are numbered 1, 2, ... in index order; the others get -1.
#include <algorithm>
#include <span>
#include <vector>

#include "design/access/level_context.h"
#include "public/npmle_api.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"
#include "procedure/reader/stratum_layout.h"
#include "support/text/padded_text.h"

namespace {

// A 256-byte text written piece by piece, each piece cut at the buffer's end.
class BoundedText {
 public:
  explicit BoundedText(char* buffer) : buffer_(buffer) {}
  template <class... Args>
  void append(const char* format, Args... args) {
    const int room = READER_LABEL_CAPACITY - used_;
    if (room <= 1) return;  // only the terminator's byte is left
    int n = host_snprintf(buffer_ + used_, static_cast<size_t>(room), format, args...);
    used_ += std::clamp(n, 0, room - 1);
  }
  int used() const { return used_; }
  // The length without the one trailing blank that each piece ends with.
  int length_without_trailing_blank() const { return (used_ > 0 && buffer_[used_ - 1] == ' ') ? used_ - 1 : used_; }

 private:
  char* buffer_;
  int used_ = 0;
};

// The label of the one stratum when there are no STRATA variables.
constexpr char kWholeDataLabel[] = "the data";

// One grouping variable of a record: its design entry.
struct Member {
  const DesignVariable* v;  // the CLASS entry of the variable
};

// Fills the per-variable arrays and the texts of `record` for the variables
// `members` at the levels `level_of`.
void fill_record(LevelRecord* record, std::span<const Member> members, std::span<const int32_t> level_of,
                 const ModelDesign* d, HostPool* pool, const char* prefix_format, int prefix_number,
                 bool values_with_blank) {
  const size_t k = members.size();
  record->level_indices = reader_alloc<int32_t>(pool, k, READER_GROUP_BLOCK);
  auto* values = reader_alloc<LevelValue>(pool, k, READER_GROUP_BLOCK);
  record->level_values = values;
  record->var_types = reader_alloc<int32_t>(pool, k, READER_GROUP_BLOCK);
  record->var_lengths = reader_alloc<int32_t>(pool, k, READER_GROUP_BLOCK);
  record->label = reader_alloc<char>(pool, READER_LABEL_CAPACITY, READER_GROUP_BLOCK);
  record->values_text = reader_alloc<char>(pool, READER_LABEL_CAPACITY, READER_GROUP_BLOCK);
  std::fill_n(record->label, READER_LABEL_CAPACITY, ' ');

  BoundedText label(record->label);
  BoundedText text(record->values_text);
  label.append(prefix_format, prefix_number);
  record->label_prefix_length = label.used();
  for (size_t j = 0; j < k; ++j) {
    const DesignVariable& v = *members[j].v;
    const int32_t level = level_of[j];
    record->level_indices[j] = level;
    if (v.raw != nullptr && level >= 0 && level < v.level_count) values[j] = v.raw[level];
    // TRUNCATE=n cuts a character value to n bytes; a wider n keeps the
    // value's own length, since its raw copy holds no more bytes.
    if (d->class_width_rule > 0 &&
        (v.info == nullptr || v.info->type != HOST_VAR_CHARACTER || d->class_width_rule < values[j].length))
      values[j].length = d->class_width_rule;
    record->var_types[j] = v.info ? v.info->type : 0;
    record->var_lengths[j] = v.info ? v.info->length : 0;
    // The level's formatted text without trailing blanks (not terminated).
    const char* level_text = (v.levels != nullptr && level >= 0 && level < v.level_count) ? v.levels[level] : "";
    const int level_length = v.levels != nullptr ? trimmed_length(level_text, v.formatted_width) : 0;
    const char* name = v.info ? v.info->name : "";
    const int name_length = v.info ? v.info->name_length : 0;
    label.append("%.*s = %.*s ", name_length, name, level_length, level_text);
    text.append(values_with_blank ? "%.*s " : "%.*s", level_length, level_text);
  }
  record->label_length = label.length_without_trailing_blank();
  record->label_body = record->label + record->label_prefix_length;
  record->label_body_length = std::max(0, record->label_length - record->label_prefix_length);
  record->values_text_length = text.used();
}

}  // namespace

void build_level_records(ProcState* state, const int32_t* stratum_counts) {
  const ModelDesign* d = state->level_context->design;
  HostPool* pool = state->group_pool;

  // Strata: the STRATA variables, each stratum's levels the digits of its index.
  std::vector<Member> strata_members;
  std::vector<int32_t> radix;
  for (int j = 0; j < state->n_strata; ++j) {
    const DesignVariable* v = &d->class_vars[state->strata_design_pos[j]];
    strata_members.push_back({v});
    radix.push_back(v->level_count);
  }
  const int32_t strata = state->n_strata_levels;
  state->strata_levels = reader_alloc<LevelRecord>(pool, static_cast<size_t>(strata), READER_GROUP_BLOCK);
  state->stratum_numbers = reader_alloc<int32_t>(pool, static_cast<size_t>(strata), READER_GROUP_BLOCK);
  std::vector<int32_t> levels(strata_members.size());
  int32_t next_number = 0;
  for (int32_t i = 0; i < strata; ++i) {
    const int32_t number = stratum_counts[i] > 0 ? ++next_number : -1;
    state->stratum_numbers[i] = number;
    LevelRecord* r = &state->strata_levels[i];
    r->level = static_cast<uint32_t>(i);
    for (size_t j = 0; j < levels.size(); ++j) levels[j] = stratum_digit(i, radix, j);
    fill_record(r, strata_members, levels, d, pool, "Stratum %i: ", number, true);
    // Without STRATA variables the one stratum is all of the group's data:
    // a message naming it says so rather than show an empty "Stratum 1:".
    if (strata_members.empty()) {
      const int n = host_snprintf(r->label, READER_LABEL_CAPACITY, "%s", kWholeDataLabel);
      r->label_length = n;
      r->label_prefix_length = 0;
      r->label_body = r->label;
      r->label_body_length = n;
    }
  }

  // Groups: the first TEST variable; group number i, label number i + 1.
  std::vector<Member> group_members;
  if (state->n_test > 0) group_members.push_back({&d->class_vars[state->test_design_pos[0]]});
  const int32_t groups = state->n_groups;
  state->group_levels = reader_alloc<LevelRecord>(pool, static_cast<size_t>(groups), READER_GROUP_BLOCK);
  state->group_numbers = reader_alloc<int32_t>(pool, static_cast<size_t>(groups), READER_GROUP_BLOCK);
  for (int32_t i = 0; i < groups; ++i) {
    state->group_numbers[i] = i;
    LevelRecord* r = &state->group_levels[i];
    r->level = static_cast<uint32_t>(i);
    const int32_t level[1] = {i};
    fill_record(r, group_members, std::span<const int32_t>(level, group_members.size()), d, pool, "Group %i: ", i + 1,
                false);
  }
}
