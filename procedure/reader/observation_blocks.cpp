#include "procedure/reader/observation_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "design/records/model_design.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"
#include "support/host/host_access_data.h"

namespace {

constexpr int kSlot = 8;  // bytes of a numeric value

bool numeric(const HostVarInfo* info) { return info != nullptr && info->type != HOST_VAR_CHARACTER; }

// The variables whose raw values InfiniteGroupingValues looks at, in its
// order: the first TEST variable, then the STRATA variables.
int grouping_count(const StepOptions* s) { return (s->n_test > 0 ? 1 : 0) + s->n_strata; }
const HostVarInfo* grouping_info(const StepOptions* s, int j) {
  if (s->n_test > 0) return j == 0 ? s->test_info[0] : s->strata_info[j - 1];
  return s->strata_info[j];
}

}  // namespace

bool ObservationBlocks::usable(const ProcState* state) {
  const LevelContext* c = state->level_context;
  const ModelDesign* d = c->design;
  return host_row_fetch_block_offered() && (d->flags & DESIGN_ALT_SOURCE) == 0 && d->constructed_count == 0 &&
         c->weight_vars == nullptr && c->model_value_var == nullptr && c->aux_value_var_1 == nullptr &&
         c->aux_value_var_2 == nullptr;
}

ObservationBlocks::ObservationBlocks(ProcState* state, int64_t block_rows) : state_(state), block_rows_(block_rows) {
  LevelContext* c = state->level_context;
  const ModelDesign* d = c->design;
  HostDataSet* ds = state->input;
  const int groupings = grouping_count(state);
  // The parts of a row, in the order the per-observation reader keeps them.
  int at = 0;
  continuous_ = at;
  at += kSlot * d->continuous_count;
  extras_ = at;
  at += kSlot * c->extra_count;
  frequency_ = at;
  at += kSlot;
  grouping_ = at;
  at += kSlot * groupings;
  formatted_ = at;
  for (int i = 0; i < d->class_count; ++i) at += d->class_vars[i].formatted_width;
  stride_ = (at + kSlot - 1) / kSlot * kSlot;
  if (stride_ == 0) stride_ = kSlot;

  const int columns = d->continuous_count + c->extra_count + 1 + groupings + d->class_count;
  if (host_row_reader_create(ds, columns, &reader_, columns) != 0 || reader_ == nullptr) {
    reader_ = nullptr;  // the group is read one observation at a time
    return;
  }
  // A column the host refuses would read as zeros: the group is then read
  // one observation at a time, as without a reader.
  bool refused = false;
  auto column = [&](int number, int offset, int width, int kind) {
    if (host_row_add_column(reader_, number, offset, 0, width, kind, 0, 0) != 0) refused = true;
  };
  auto raw = [&](const DesignVariable* v, int offset) {
    if (v != nullptr && numeric(v->info)) column(v->info->number, offset, kSlot, HOST_COLUMN_RAW);
    else blank_.emplace_back(offset, kSlot);
  };
  for (int k = 0; k < d->continuous_count; ++k) raw(&d->continuous_vars[k], continuous_ + kSlot * k);
  for (int k = 0; k < c->extra_count; ++k) raw(&c->extra_vars[k], extras_ + kSlot * k);
  raw(c->freq_var, frequency_);
  for (int j = 0; j < groupings; ++j) {
    const HostVarInfo* info = grouping_info(state, j);
    if (numeric(info)) column(info->number, grouping_ + kSlot * j, kSlot, HOST_COLUMN_RAW);
    else blank_.emplace_back(grouping_ + kSlot * j, kSlot);
  }
  for (int i = 0, offset = formatted_; i < d->class_count; offset += d->class_vars[i++].formatted_width) {
    const DesignVariable& v = d->class_vars[i];
    if (v.info != nullptr) column(v.info->number, offset, v.formatted_width, HOST_COLUMN_FORMATTED);
    else blank_.emplace_back(offset, v.formatted_width);
  }
  if (refused || host_row_layout_end(reader_) != 0) {
    host_row_reader_release(reader_);
    reader_ = nullptr;
    return;
  }
  scratch_ = reader_alloc<uint8_t>(state->group_pool, static_cast<size_t>(stride_), READER_GROUP_BLOCK);
  source_ = ObservationLevelSource{fetch, level_of_formatted_value, this};
}

ObservationBlocks::~ObservationBlocks() {
  if (reader_ != nullptr) host_row_reader_release(reader_);
}

void ObservationBlocks::allocate(int64_t rows) {
  if (rows_ != nullptr) host_pool_free(state_->group_pool, rows_);
  capacity_ = rows;
  rows_ = reader_alloc<uint8_t>(state_->group_pool, static_cast<size_t>(stride_ * rows), READER_GROUP_UNZEROED);
  cleared_ = 0;
}

void ObservationBlocks::clear_blank_slots(int64_t rows) {
  // Only the slots no column fills need clearing: the host writes the rest
  // of every row it reads. Rows are cleared as blocks first reach them, so
  // that the last block of a group, sized for a full batch, touches no more
  // memory than the observations it holds.
  constexpr uint64_t kZero = 0;
  for (int64_t k = cleared_; k < rows; ++k)
    for (const auto& [offset, width] : blank_) {
      uint8_t* slot = rows_ + k * stride_ + offset;
      if (width == kSlot) std::memcpy(slot, &kZero, kSlot);  // a numeric slot: one store, not a call
      else std::memset(slot, 0, static_cast<size_t>(width));
    }
  cleared_ = std::max(cleared_, rows);
}

int64_t ObservationBlocks::next() {
  first_ += count_;
  if (rows_ == nullptr) allocate(std::min(kFirstRows, block_rows_));
  else if (count_ == capacity_ && capacity_ < block_rows_) allocate(std::min(capacity_ * kGrowth, block_rows_));
  count_ = host_row_fetch_block(reader_, first_, capacity_, rows_, stride_);
  // A data set that cannot be read has been reported by the host: the
  // group's reading ends there, as it does one observation at a time.
  if (count_ < 0) count_ = 0;
  clear_blank_slots(count_);
  return count_;
}

const ObservationLevelSource* ObservationBlocks::source(int64_t k) {
  current_ = row(k);
  return &source_;
}

const double* ObservationBlocks::grouping_values(int64_t k) const {
  return reinterpret_cast<const double*>(row(k) + grouping_);
}

void ObservationBlocks::make_current(int64_t k) { host_row_fetch_block(reader_, first_ + k, 1, scratch_, stride_); }

// The fields the per-observation reader fetches ("zcywf": continuous values,
// formatted CLASS values, extra values, weight, frequency), from the row.
void ObservationBlocks::fetch(LevelContext* c, void* datum, double* extra_out, double*, double* frequency_out) {
  const auto* self = static_cast<const ObservationBlocks*>(datum);
  const ModelDesign* d = c->design;
  const uint8_t* row = self->current_;
  if (d->continuous_count > 0) std::memcpy(c->continuous_values, row + self->continuous_, kSlot * d->continuous_count);
  for (int i = 0, at = self->formatted_; i < d->class_count; at += d->class_vars[i++].formatted_width)
    std::memcpy(c->formatted_values[i], row + at, static_cast<size_t>(d->class_vars[i].formatted_width));
  if (extra_out != nullptr && c->extra_count > 0) std::memcpy(extra_out, row + self->extras_, kSlot * c->extra_count);
  if (frequency_out != nullptr && c->freq_var != nullptr) std::memcpy(frequency_out, row + self->frequency_, kSlot);
}
