// Once per BY group: levelizes the STRATA and TEST variables, reads every
// observation of the group with its levels, classifies it by its two time
// boundaries, counts it and appends one ObservationRow per usable
// observation to the group's row container; then numbers the strata and
// builds the strata and group LevelRecords.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "design/access/level_context.h"
#include "design/levelize/levelize_design.h"
#include "hostif/ext/vqrowstore.h"
#include "procedure/proc_state.h"
#include "procedure/summaries/censor_cell.h"
#include "procedure/reader/infinite_grouping.h"
#include "procedure/reader/observation_blocks.h"
#include "procedure/reader/reader_internal.h"
#include "procedure/reader/stratum_layout.h"
#include "procedure/reader/time_classification.h"
#include "procedure/reader/unused_rows.h"
#include "procedure/step_routines.h"

namespace {

constexpr int kContinuousList = 1;
constexpr int kClassList = 2;
constexpr int kEffectList = 3;

// Where the grouping variables sit in the design and how many levels each has.
struct GroupingLayout {
  std::vector<int32_t> strata_pos;     // design CLASS position of each STRATA variable
  std::vector<int32_t> strata_levels;  // its level count (the radix)
  int32_t test_pos = -1;               // design CLASS position of the first TEST variable, -1 none
  int32_t groups = 1;                  // level count of the first TEST variable (1 without)
  int64_t strata = 1;                  // product of the STRATA level counts; -1 when too many
};

GroupingLayout grouping_layout(const StepOptions* state, const ModelDesign* d) {
  GroupingLayout g;
  auto level_count = [&](int32_t pos) {
    if (pos < 0 || pos >= d->class_count) {
      host_internal_error("A grouping variable has no entry in the design's CLASS table.");
      host_step_exit(STEP_RC_NO_DATA, 0);
    }
    return d->class_vars[pos].level_count;
  };
  for (int j = 0; j < state->n_strata; ++j) {
    g.strata_pos.push_back(state->strata_design_pos[j]);
    g.strata_levels.push_back(level_count(state->strata_design_pos[j]));
  }
  if (state->n_test > 0) {
    g.test_pos = state->test_design_pos[0];
    g.groups = level_count(g.test_pos);
  }
  g.strata = strata_count(g.strata_levels);
  return g;
}

// Running totals of the group, held wider than the 32-bit fields they end in.
struct GroupCounts {
  int64_t exact = 0, left = 0, interval = 0, right = 0;
  int64_t rows = 0, read = 0, weight = 0;
};

void add_to_kind(GroupCounts& t, CensorCell& cell, CensorCode code, int64_t w) {
  const auto w32 = static_cast<uint32_t>(w);  // every weight is below 2^31 once the total fits
  switch (code) {
    case CENSOR_EXACT:
      t.exact += w;
      cell.exact += w32;
      break;
    case CENSOR_LEFT:
      t.left += w;
      cell.left += w32;
      break;
    case CENSOR_INTERVAL:
      t.interval += w;
      cell.interval += w32;
      break;
    case CENSOR_RIGHT:
      t.right += w;
      cell.right += w32;
      break;
  }
  cell.total += w32;
  t.weight += w;
}

// The group's pass over its observations, whichever way they are read:
// what is counted, what is left out (and why), and the row of each
// observation used.
struct GroupPass {
  ProcState* state;
  const GroupingLayout& g;
  int32_t* stratum_counts;  // used observations per stratum
  CensorCell* cells;        // per stratum and group
  GroupCounts t{};
  UnusedRows unused{state->input};
  InfiniteGroupingValues infinite{};
  std::vector<int32_t> levels = std::vector<int32_t>(g.strata_pos.size());

  // Takes the observation that the level lookup has just read: its flags,
  // its two time boundaries and its frequency; `grouping` holds its grouping
  // values (null: the host is asked for those of the current observation),
  // and make_current() makes it the data set's current observation before a
  // query about it. True with *row when the observation is used.
  template <class MakeCurrent>
  bool take(int flags, const double* times, double frequency, const double* grouping, MakeCurrent&& make_current,
            ObservationRow* row) {
    ++t.read;
    if (grouping == nullptr) infinite.check(state);
    else infinite.check(state, grouping, make_current);
    auto not_used = [&](UnusedReason reason) {
      if (unused.keeps_line(reason)) make_current();
      unused.add(reason);
      return false;
    };
    int64_t w = 1;
    if (state->level_context->freq_var != nullptr && (w = frequency_weight(frequency)) == 0)
      return not_used(UnusedReason::frequency);
    if (flags & LEVEL_FLAG_NO_LEVEL) return not_used(UnusedReason::grouping_missing);
    // A grouping level below 0 (a grouping variable that is also a TIME
    // variable, with a missing value) has no stratum or group.
    const int32_t* class_levels = state->level_context->class_levels;
    for (size_t j = 0; j < levels.size(); ++j) levels[j] = class_levels[g.strata_pos[j]];
    const int64_t s = stratum_index(levels, g.strata_levels);
    const int32_t group = g.test_pos >= 0 ? class_levels[g.test_pos] : 0;
    if (s < 0 || group < 0 || group >= g.groups) return not_used(UnusedReason::grouping_missing);
    const ClassifiedTimes kind = classify_time_interval(times[0], times[1]);
    if (!kind.used) return not_used(unused_reason_of(kind.fault));
    // A stratum counts only its used observations, so that a stratum whose
    // observations are all unusable gets no number.
    ++stratum_counts[s];
    add_to_kind(t, cells[s * g.groups + group], kind.code, w);
    if (t.weight >= WEIGHT_LIMIT) {
      host_message(MSGSET_PROC, MSG_GROUP_WEIGHT_TOO_LARGE);
      host_step_exit(STEP_RC_NO_DATA, 0);
    }
    *row = ObservationRow{.time1 = kind.time1,
                          .time2 = kind.time2,
                          .stratum = static_cast<double>(s),
                          .group = static_cast<double>(group),
                          .weight = static_cast<double>(w),
                          .censor = static_cast<double>(kind.code)};
    ++t.rows;
    return true;
  }
};

// The group's observations in blocks, their rows appended a block at a
// time. False when the blocks cannot be read (nothing was read then).
bool read_in_blocks(ProcState* state, LevelContext* c, GroupPass* pass, double* times, double* frequency) {
  ObservationBlocks blocks(state);
  if (!blocks.ready()) return false;
  // Room for a row of each observation of the block (each is written whole
  // before it is appended), grown with the blocks.
  ObservationRow* rows = nullptr;
  int64_t room = 0;
  bool first = true;
  for (int64_t n; (n = blocks.next()) > 0;) {
    if (room < blocks.capacity()) {
      if (rows != nullptr) host_pool_free(state->group_pool, rows);
      room = blocks.capacity();
      rows = reader_alloc<ObservationRow>(state->group_pool, static_cast<size_t>(room), READER_GROUP_UNZEROED);
    }
    // The design's own layouts are made when the first observation is
    // read, as reading one at a time makes them (with their warnings); a
    // layout the host refuses ends the step, as it would there.
    if (first)
      if (const int rc = obs_layout_buffers(c, 1); rc != 0) host_step_exit(rc, 0);
    first = false;
    int64_t used = 0;
    for (int64_t k = 0; k < n; ++k) {
      const int flags = lookup_observation_levels_from(c, blocks.source(k), times, nullptr, frequency);
      if (pass->take(
              flags, times, *frequency, blocks.grouping_values(k), [&] { blocks.make_current(k); }, &rows[used]))
        ++used;
    }
    if (append_observation_rows(state, rows, used) != 0) host_step_exit(STEP_RC_NO_MEMORY, 0);
  }
  return true;
}

// A design without CLASS (so without STRATA and TEST), continuous or
// constructed variables: the level lookup gives every observation the same
// design values and no level to miss, so the observations need it only
// once, and their rows can be made side by side.
bool plain_design(const ProcState* state) {
  const LevelContext* c = state->level_context;
  const ModelDesign* d = c->design;
  return state->n_strata == 0 && state->n_test == 0 && d->class_count == 0 && d->continuous_count == 0 &&
         d->constructed_count == 0 && !d->lag_maps_built && c->observation_hook == nullptr;
}

// Observations per batch of the plain reading, and per piece of a batch that
// one thread takes.
constexpr int64_t kBatchRows = ObservationBlocks::kBatchRows;
constexpr int64_t kPieceRows = ObservationBlocks::kBlockRows;
// A batch of fewer observations than this is read on the calling thread.
constexpr int64_t kMinParallelBatch = 16384;

// What a piece of a batch found: its used rows by kind, the weight of each
// kind, and its observations not used with why (in their order).
struct PieceFindings {
  int64_t used = 0;
  int64_t weight[4] = {0, 0, 0, 0};  // by CENSOR_* code, see kind_slot
  int32_t unused = 0;
  int32_t unused_at[kPieceRows];  // observation in the batch
  UnusedReason unused_why[kPieceRows];
  int64_t first_row = 0;  // where its rows go in the container (set between the two passes)
};

// The slot of PieceFindings::weight of a kind.
int kind_slot(CensorCode code) {
  switch (code) {
    case CENSOR_EXACT:
      return 0;
    case CENSOR_LEFT:
      return 1;
    case CENSOR_INTERVAL:
      return 2;
    default:
      return 3;
  }
}

// One observation of a plain design, as GroupPass::take reads it: its
// frequency first, then its time boundaries. True with *row when used.
bool plain_row(bool weighted, double frequency, const double* times, ObservationRow* row, UnusedReason* why) {
  int64_t w = 1;
  if (weighted && (w = frequency_weight(frequency)) == 0) {
    *why = UnusedReason::frequency;
    return false;
  }
  const ClassifiedTimes kind = classify_time_interval(times[0], times[1]);
  if (!kind.used) {
    *why = unused_reason_of(kind.fault);
    return false;
  }
  *row = ObservationRow{.time1 = kind.time1,
                        .time2 = kind.time2,
                        .stratum = 0.0,
                        .group = 0.0,
                        .weight = static_cast<double>(w),
                        .censor = static_cast<double>(kind.code)};
  return true;
}

// Runs item(k) for the pieces of a batch: on the row store's threads when the
// batch is large, else in order here. Items write only their own piece.
template <class Item>
void for_pieces(ProcState* state, int64_t pieces, int64_t rows, Item&& item) {
  auto* store = reinterpret_cast<VqRowStore*>(state->rowstore);
  auto call = [](void* arg, int64_t k) { (*static_cast<Item*>(arg))(k); };
  if (rows >= kMinParallelBatch && store != nullptr &&
      store->size >= offsetof(VqRowStore, run_items) + sizeof store->run_items && store->run_items != nullptr &&
      store->run_items(store, pieces, pieces, call, &item) == ROWSTORE_OK)
    return;
  for (int64_t k = 0; k < pieces; ++k) item(k);
}

// The observations of a plain design in batches: each batch's pieces are
// classified side by side, what they found is taken in the observations'
// order (the counts, the lines of rows not used, the weight limit), and
// their rows are written side by side into the places the container gives
// them, in the data set's order. False when the batches cannot be read
// (nothing was read then).
bool read_plain_in_batches(ProcState* state, LevelContext* c, GroupPass* pass, double* times, double* frequency) {
  auto* store = reinterpret_cast<VqRowStore*>(state->rowstore);
  if (store == nullptr || store->size < offsetof(VqRowStore, append_rows) + sizeof store->append_rows ||
      store->append_rows == nullptr)
    return false;
  ObservationBlocks batch(state, kBatchRows);
  if (!batch.ready()) return false;
  auto* table = static_cast<RowTable*>(state->row_container);
  // What each piece of a batch found, for the pieces a batch of the
  // reader's present size has (every field is set before it is read).
  PieceFindings* found = nullptr;
  int64_t found_pieces = 0;
  const bool weighted = c->freq_var != nullptr;
  GroupCounts& t = pass->t;
  CensorCell& cell = pass->cells[0];
  bool first = true;
  for (int64_t n; (n = batch.next()) > 0;) {
    if (first) {
      // The design's own layouts, and its per-observation values (the same
      // for every observation of a plain design), as reading one
      // observation at a time leaves them.
      if (const int rc = obs_layout_buffers(c, 1); rc != 0) host_step_exit(rc, 0);
      lookup_observation_levels_from(c, batch.source(0), times, nullptr, frequency);
      first = false;
    }
    const int64_t pieces = (n + kPieceRows - 1) / kPieceRows;
    if (found_pieces < pieces) {
      if (found != nullptr) host_pool_free(state->group_pool, found);
      found_pieces = (batch.capacity() + kPieceRows - 1) / kPieceRows;
      found = reader_alloc<PieceFindings>(state->group_pool, static_cast<size_t>(found_pieces), READER_GROUP_UNZEROED);
    }
    for_pieces(state, pieces, n, [&](int64_t p) {
      PieceFindings& f = found[p];
      f.used = 0;
      f.unused = 0;
      std::fill(std::begin(f.weight), std::end(f.weight), int64_t{0});
      ObservationRow row;
      UnusedReason why;
      for (int64_t k = p * kPieceRows, end = std::min(n, k + kPieceRows); k < end; ++k) {
        if (!plain_row(weighted, batch.frequency(k), batch.times(k), &row, &why)) {
          f.unused_at[f.unused] = static_cast<int32_t>(k);
          f.unused_why[f.unused++] = why;
          continue;
        }
        ++f.used;
        f.weight[kind_slot(static_cast<CensorCode>(row.censor))] += static_cast<int64_t>(row.weight);
      }
    });
    // In the observations' order: what was not used (with the lines of the
    // first few), the counts, and the limit on the group's weight.
    int64_t used = 0;
    for (int64_t p = 0; p < pieces; ++p) {
      PieceFindings& f = found[p];
      for (int32_t u = 0; u < f.unused; ++u) {
        if (pass->unused.keeps_line(f.unused_why[u])) batch.make_current(f.unused_at[u]);
        pass->unused.add(f.unused_why[u]);
      }
      // The piece's weight by kind, as add_to_kind adds it row by row; the
      // limit is looked at before the 32-bit cell takes it.
      t.exact += f.weight[0];
      t.left += f.weight[1];
      t.interval += f.weight[2];
      t.right += f.weight[3];
      t.weight += f.weight[0] + f.weight[1] + f.weight[2] + f.weight[3];
      if (t.weight >= WEIGHT_LIMIT) {
        host_message(MSGSET_PROC, MSG_GROUP_WEIGHT_TOO_LARGE);
        host_step_exit(STEP_RC_NO_DATA, 0);
      }
      cell.exact += static_cast<uint32_t>(f.weight[0]);
      cell.left += static_cast<uint32_t>(f.weight[1]);
      cell.interval += static_cast<uint32_t>(f.weight[2]);
      cell.right += static_cast<uint32_t>(f.weight[3]);
      cell.total += static_cast<uint32_t>(f.weight[0] + f.weight[1] + f.weight[2] + f.weight[3]);
      f.first_row = used;
      used += f.used;
    }
    t.read += n;
    t.rows += used;
    pass->stratum_counts[0] += static_cast<int32_t>(used);
    // The rows, each piece's at its place.
    const int64_t at = store->position(table);
    if (store->append_rows(table, used) != ROWSTORE_OK) host_step_exit(STEP_RC_NO_MEMORY, 0);
    for_pieces(state, pieces, n, [&](int64_t p) {
      int64_t to = at + found[p].first_row;
      ObservationRow row;
      UnusedReason why;
      for (int64_t k = p * kPieceRows, end = std::min(n, k + kPieceRows); k < end; ++k)
        if (plain_row(weighted, batch.frequency(k), batch.times(k), &row, &why))
          std::memcpy(store->row_at(table, to++), &row, sizeof row);
    });
  }
  return true;
}

}  // namespace

int read_group_observations(ProcState* state) {
  LevelContext* c = state->level_context;
  if (c == nullptr) return 0;  // the step was refused before its data
  ModelDesign* d = c->design;
  HostPool* pool = state->group_pool;

  // The row container.
  state->row_container = create_row_container(state);
  if (state->row_container == nullptr) host_step_exit(STEP_RC_NO_DATA, 0);

  // The group's pass restarts; the design is built anew.
  c->input->data_set = state->input;
  host_ds_start_pass(state->input, HOST_PASS_REWIND);
  design_build(d, state->input, kContinuousList, kClassList, state->time_statement, kEffectList, 0, 0);

  // Grouping variables as CLASS variables; the CLASS options under MISSING.
  add_grouping_class_variables(state, d);
  if (state->missing) apply_class_statement_options(d, state->proc_statement, pool);

  // Levels. A grouping variable without levels (every observation of the
  // group lacks a STRATA or TEST value) is the one failure that the design
  // library does not report itself; say why the step ends.
  if (const int rc = levelize_design(c); rc != LEVELIZE_OK) {
    if (rc == LEVELIZE_NO_LEVELS) host_message(MSGSET_PROC, MSG_NO_GROUPING_LEVELS);
    host_step_exit(rc == LEVELIZE_READ_FAILED ? obs_read_status(c) : STEP_RC_NO_DATA, 0);
  }

  // The strata and groups, with a cell per stratum and group.
  GroupingLayout g = grouping_layout(state, d);
  if (g.strata < 0) {
    host_message(MSGSET_PROC, MSG_TOO_MANY_STRATA);
    host_step_exit(STEP_RC_NO_DATA, 0);
  }
  const auto strata = static_cast<int32_t>(g.strata);
  auto* stratum_counts = reader_alloc<int32_t>(pool, static_cast<size_t>(strata), READER_GROUP_BLOCK);
  auto* cells =
      reader_alloc<CensorCell>(pool, static_cast<size_t>(strata) * static_cast<size_t>(g.groups), READER_GROUP_BLOCK);
  auto* frequency = reader_alloc<double>(pool, 1, READER_GROUP_BLOCK);

  // The pass over the group's observations, in blocks when it can.
  host_ds_start_pass(state->input, HOST_PASS_REWIND);
  GroupPass pass{state, g, stratum_counts, cells};
  double times[2] = {0.0, 0.0};
  const bool blocks = ObservationBlocks::usable(state);
  if (!blocks || !((plain_design(state) && read_plain_in_batches(state, c, &pass, times, frequency)) ||
                   read_in_blocks(state, c, &pass, times, frequency))) {
    auto next_observation = reinterpret_cast<ContextEntryFn>(c->next_obs_entry);
    while (next_observation(c) != 0) {
      const int flags = lookup_observation_levels(c, times, nullptr, frequency);
      ObservationRow row;
      if (pass.take(
              flags, times, *frequency, nullptr, [] {}, &row) &&
          append_observation_row(state, row) != 0)
        host_step_exit(STEP_RC_NO_MEMORY, 0);
    }
    // A row layout the host refused ended the reading (with its ERROR): the
    // rows read are not the group's.
    if (const int rc = obs_read_status(c); rc != 0) host_step_exit(rc, 0);
  }
  GroupCounts& t = pass.t;
  InfiniteGroupingValues& infinite = pass.infinite;
  UnusedRows& unused = pass.unused;

  infinite.report(state);

  // The counters and tables of the group.
  finish_row_container(state);
  state->n_exact = static_cast<int32_t>(t.exact);
  state->n_left = static_cast<int32_t>(t.left);
  state->n_interval = static_cast<int32_t>(t.interval);
  state->n_right = static_cast<int32_t>(t.right);
  state->rows_written = static_cast<int32_t>(t.rows);
  state->obs_read = static_cast<int32_t>(t.read);
  state->total_weight = static_cast<int32_t>(t.weight);
  state->n_strata_levels = strata;
  state->n_groups = g.groups;
  state->censor_cells = cells;

  // The level records of strata and groups, numbered and labelled; what
  // was not used, and a test asked for that these rows cannot give.
  build_level_records(state, stratum_counts);
  unused.report();
  report_untestable_cells(state, stratum_counts);
  return 0;
}
