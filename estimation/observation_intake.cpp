// Load operation: reads the BY group's ObservationRows, derives the design
// kind and the test fields, shifts every usable observation's endpoints and
// files it in its stratum x group cell table and, unless the BY group is a
// single cell, in its pooled table.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <new>
#include <vector>

#include "estimation/npmle_internal.h"
#include "estimation/row_fill.h"

namespace {

// Relative shift of censored endpoints: moves a boundary just inside the
// interval so that touching intervals (a, b] and (b, c] stay apart.
constexpr double kShift = 2.220446049250314e-13;
// Ends closer than this, relative to the larger of them, are one time; a
// relative width keeps the result the same in every unit of time.
constexpr double kSameTime = 4.440892098500628e-13;  // 2 * kShift

RowTable* new_table(NpmleWorkArea* w, uint32_t row_bytes, RowTable* companion = nullptr) {
  RowTableDesc d{row_bytes, row_bytes, 0, 0, companion};
  return w->rowstore->create_table(w->rowstore, &d);
}

int append_row(NpmleWorkArea* w, RowTable* t, const double* values, int count) {
  auto* row = static_cast<double*>(w->rowstore->current_row(t));
  if (row == nullptr) return -1;
  std::memcpy(row, values, static_cast<size_t>(count) * sizeof(double));
  int64_t n = w->rowstore->position(t);
  return w->rowstore->append(t, n, n) == ROWSTORE_OK ? 0 : -1;
}

// Row i of the container, or its next row, as the procedure wrote it.
const ObservationRow* observation_at(VqRowStore* rs, RowTable* rows, int64_t i) {
  return reinterpret_cast<const ObservationRow*>(rs->row_at(rows, i));
}
const ObservationRow* next_observation(VqRowStore* rs, RowTable* rows) {
  return reinterpret_cast<const ObservationRow*>(rs->next_row(rows, 0));
}

int fail(NpmleWorkArea* w, uint32_t id) {
  npmle_log_message(w, SEV_ERROR, id);
  return -1;
}

void label_args(const LevelRecord* levels, int32_t index, HostMsgArg* len, HostMsgArg* text) {
  if (levels != nullptr && levels[index].label != nullptr) {
    *len = host_arg_int(levels[index].label_length);
    *text = host_arg_text(levels[index].label, levels[index].label_length);
  } else {
    *len = host_arg_int(0);
    *text = host_arg_text("", 0);
  }
}

// The cell row of a container row: its shifted ends, weight, group and
// code; false for a row that is not used (a missing code, time, or second
// time of an interval row).
bool cell_row_of(const ObservationRow& o, double out[CELL_COLUMNS]) {
  const double t1 = o.time1, t2 = o.time2, code_d = o.censor;
  if (npmle_is_missing(code_d) || npmle_is_missing(t1)) return false;
  const int code = static_cast<int>(code_d);
  if (is_interval_code(code) && npmle_is_missing(t2)) return false;
  double L, R;
  if (code == CENSOR_EXACT) {
    L = R = t1;
  } else if (code == CENSOR_RIGHT) {
    L = t1 + std::fabs(t1) * kShift;
    R = DBL_MAX;
  } else if (code == CENSOR_LEFT) {
    R = t1 - std::fabs(t1) * kShift;
    L = -DBL_MAX;
  } else if (std::fabs(t1 - t2) > kSameTime * std::max(std::fabs(t1), std::fabs(t2))) {
    L = t1 + std::fabs(t1) * kShift;
    R = t2 - std::fabs(t2) * kShift;
    // Far from zero the relative shifts can exceed a short interval's
    // width and make the ends cross; such a row keeps its own ends.
    if (R <= L && t1 < t2) {
      L = t1;
      R = t2;
    }
  } else {
    L = t1;
    R = t2;
  }
  // A shift of a time within 2.2e-13 of the largest finite value would
  // overflow; such an end stays at that value, inside the finite range
  // that every search and interval relies on.
  L = std::max(L, -DBL_MAX);
  L = std::min(L, DBL_MAX);
  R = std::max(R, -DBL_MAX);
  R = std::min(R, DBL_MAX);
  out[CELL_LEFT] = L;
  out[CELL_RIGHT] = R;
  out[CELL_WEIGHT] = o.weight;
  out[CELL_COLUMN] = static_cast<double>(static_cast<int32_t>(std::trunc(o.group)));  // an integer (never -0)
  out[CELL_CODE] = code_d;
  return true;
}

// Files the rows side by side when the container can be read by position
// and the cells are few: the rows of each block are counted per table, the
// tables get their rows at once, and every block writes its rows after those
// of the blocks before it, so each table holds its rows in container order
// as a serial pass files them. False when it cannot (nothing is filed then).
constexpr int64_t kMaxSideBySideTables = 64;

bool file_rows_side_by_side(NpmleWorkArea* w, RowTable* rows, int64_t n, int32_t strata, int32_t groups,
                            int design_kind, bool* no_memory) {
  VqRowStore* rs = w->rowstore;
  const int64_t cells = static_cast<int64_t>(strata) * groups;
  const bool pooled = design_kind != DESIGN_SINGLE;
  const int64_t pooled_tables = pooled ? (design_kind == DESIGN_STRATA ? 1 : strata) : 0;
  const int64_t tables = cells + pooled_tables;
  if (n < 2 * kFillBlockRows || tables > kMaxSideBySideTables || rs->row_at(rows, n - 1) == nullptr) return false;
  const int64_t blocks = fill_blocks(n);
  // Where a row goes: its cell table, and its pooled table (the cell row's
  // group is the stratum in a pooled table of strata).
  auto cell_table = [&](const ObservationRow& o) {
    return static_cast<int64_t>(std::trunc(o.stratum)) * groups + static_cast<int64_t>(std::trunc(o.group));
  };
  auto pooled_table = [&](const ObservationRow& o) {
    return cells + (design_kind == DESIGN_STRATA ? 0 : static_cast<int64_t>(std::trunc(o.stratum)));
  };
  std::vector<int64_t> next;  // blocks x tables: counts, then each block's next row per table
  try {
    next.assign(static_cast<size_t>(blocks * tables), 0);
  } catch (const std::bad_alloc&) {
    *no_memory = true;
    return true;
  }
  // Each block counts and files on its own thread's copy of its counters
  // and stores them once: the blocks' counters share cache lines, and a
  // store per row would bounce them between the threads.
  for_fill_blocks(rs, n, [&](int64_t b, int64_t first, int64_t end) {
    std::array<int64_t, kMaxSideBySideTables> count{};
    double out[CELL_COLUMNS];
    for (int64_t i = first; i < end; ++i) {
      const ObservationRow& o = *observation_at(rs, rows, i);
      if (!cell_row_of(o, out)) continue;
      ++count[static_cast<size_t>(cell_table(o))];
      if (pooled) ++count[static_cast<size_t>(pooled_table(o))];
    }
    std::copy_n(count.begin(), tables, next.begin() + b * tables);
  });
  std::vector<RowTable*> table(static_cast<size_t>(tables));
  for (int32_t s = 0; s < strata; ++s)
    for (int32_t g = 0; g < groups; ++g) table[static_cast<size_t>(s * groups + g)] = w->cells[s][g];
  for (int64_t k = 0; k < pooled_tables; ++k) table[static_cast<size_t>(cells + k)] = w->pooled[k];
  for (int64_t k = 0; k < tables; ++k) {
    int64_t at = 0;
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t c = next[static_cast<size_t>(b * tables + k)];
      next[static_cast<size_t>(b * tables + k)] = at;
      at += c;
    }
    if (!append_blank_rows(rs, table[static_cast<size_t>(k)], at)) {
      *no_memory = true;
      return true;
    }
  }
  for_fill_blocks(rs, n, [&](int64_t b, int64_t first, int64_t end) {
    std::array<int64_t, kMaxSideBySideTables> at{};
    std::copy_n(next.begin() + b * tables, tables, at.begin());
    double out[CELL_COLUMNS];
    for (int64_t i = first; i < end; ++i) {
      const ObservationRow& o = *observation_at(rs, rows, i);
      if (!cell_row_of(o, out)) continue;
      const int64_t c = cell_table(o);
      std::memcpy(rs->row_at(table[static_cast<size_t>(c)], at[static_cast<size_t>(c)]++), out, sizeof out);
      if (!pooled) continue;
      if (design_kind == DESIGN_STRATA)
        out[CELL_COLUMN] = static_cast<double>(static_cast<int32_t>(std::trunc(o.stratum)));
      const int64_t p = pooled_table(o);
      std::memcpy(rs->row_at(table[static_cast<size_t>(p)], at[static_cast<size_t>(p)]++), out, sizeof out);
    }
  });
  return true;
}

}  // namespace

int npmle_load_observations(NpmleInstance* instance) {
  if (instance == nullptr || instance->work == nullptr) return -1;
  NpmleWorkArea* w = instance->work;
  NpmleSettings* st = &instance->settings;
  w->settings = st;
  VqRowStore* rs = w->rowstore;
  RowTable* rows = st->rows;
  // The container.
  if (rows == nullptr) return fail(w, MSG_NPMLE_BAD_DATA);
  if (rs->row_count(rows) == 0) return fail(w, MSG_NPMLE_NO_ROWS);
  // First pass: numbers of strata and groups, by blocks of rows side by side
  // when the rows can be read by position. A missing or non-finite index
  // cannot name a cell.
  auto bad_index = [](double s, double g) {
    return !(s >= 0) || !(g >= 0) || !(s < 2147483647.0) || !(g < 2147483647.0);
  };
  double max_s = 0, max_g = 0;
  const int64_t n = rs->row_count(rows);
  if (rs->row_at(rows, n - 1) != nullptr) {
    struct Largest {
      double s = 0, g = 0;
      bool bad = false;
    };
    std::vector<Largest> largest;
    try {
      largest.resize(static_cast<size_t>(fill_blocks(n)));
    } catch (const std::bad_alloc&) {
      return fail(w, MSG_NPMLE_NO_MEMORY);
    }
    for_fill_blocks(rs, n, [&](int64_t b, int64_t first, int64_t end) {
      Largest l;  // on the block's own thread, stored once (as the counters below)
      for (int64_t i = first; i < end && !l.bad; ++i) {
        const ObservationRow& o = *observation_at(rs, rows, i);
        const double s = std::trunc(o.stratum), g = std::trunc(o.group);
        l.bad = bad_index(s, g);
        if (s > l.s) l.s = s;
        if (g > l.g) l.g = g;
      }
      largest[static_cast<size_t>(b)] = l;
    });
    for (const Largest& l : largest) {
      if (l.bad) return fail(w, MSG_NPMLE_BAD_DATA);
      if (l.s > max_s) max_s = l.s;
      if (l.g > max_g) max_g = l.g;
    }
  } else {
    rs->open_table(rows, ROWSTORE_OPEN_READ);
    for (const ObservationRow* o = next_observation(rs, rows); o != nullptr; o = next_observation(rs, rows)) {
      const double s = std::trunc(o->stratum), g = std::trunc(o->group);
      if (bad_index(s, g)) {
        rs->close_table(rows, 0);
        return fail(w, MSG_NPMLE_BAD_DATA);
      }
      if (s > max_s) max_s = s;
      if (g > max_g) max_g = g;
    }
    rs->close_table(rows, 0);
  }
  free_cell_tables(w);
  const int32_t strata = static_cast<int32_t>(max_s) + 1;
  const int32_t groups = static_cast<int32_t>(max_g) + 1;
  if (static_cast<int64_t>(strata) * groups > 1 << 24) return fail(w, MSG_NPMLE_BAD_DATA);
  w->strata = strata;
  w->groups = groups;
  instance->results->strata = strata;
  instance->results->groups = groups;
  instance->results->samples = strata * groups;
  // Design kind and test fields.
  if (strata * groups == 1) st->design_kind = DESIGN_SINGLE;
  else if (groups == 1) st->design_kind = DESIGN_STRATA;
  else if (strata == 1) st->design_kind = DESIGN_GROUPS;
  else st->design_kind = DESIGN_STRATIFIED;
  st->compared_count = st->design_kind == DESIGN_STRATA ? strata : groups;
  if (st->design_kind == DESIGN_SINGLE || st->design_kind == DESIGN_STRATA) {
    st->test_state = TEST_ONE_GROUP;
    st->test_first = -1;
    st->test_end = 0;
    st->pooled_count = 1;
  } else {
    st->test_state = TEST_POSSIBLE;
    st->test_first = 0;
    st->test_end = strata;
    st->pooled_count = strata;
  }
  // Empty cell and pooled tables.
  w->cells = static_cast<RowTable***>(npmle_alloc(w, sizeof(RowTable**) * static_cast<size_t>(strata)));
  w->pooled = static_cast<RowTable**>(npmle_alloc(w, sizeof(RowTable*) * static_cast<size_t>(st->pooled_count)));
  if (w->cells == nullptr || w->pooled == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
  w->pooled_count = st->pooled_count;
  for (int32_t s = 0; s < strata; ++s) {
    w->cells[s] = static_cast<RowTable**>(npmle_alloc(w, sizeof(RowTable*) * static_cast<size_t>(groups)));
    if (w->cells[s] == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
    for (int32_t g = 0; g < groups; ++g)
      if ((w->cells[s][g] = new_table(w, kCellRowBytes)) == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
  }
  for (int32_t i = 0; i < st->pooled_count; ++i)
    if ((w->pooled[i] = new_table(w, kCellRowBytes)) == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
  // Second pass: shifted endpoints, filed in the cell and (unless the
  // sample is a single cell) in the pooled table. A single cell is its own
  // pooled sample, and the test of equality has nothing to compare there:
  // its pooled table stays empty rather than holding every row a second time.
  bool no_memory = false;
  if (file_rows_side_by_side(w, rows, rs->row_count(rows), strata, groups, st->design_kind, &no_memory)) {
    if (no_memory) return fail(w, MSG_NPMLE_NO_MEMORY);
  } else {
    rs->open_table(rows, ROWSTORE_OPEN_READ);
    for (const ObservationRow* o = next_observation(rs, rows); o != nullptr; o = next_observation(rs, rows)) {
      const int32_t s = static_cast<int32_t>(std::trunc(o->stratum));
      const int32_t g = static_cast<int32_t>(std::trunc(o->group));
      if (s >= strata || g >= groups) {
        rs->close_table(rows, 0);
        return fail(w, MSG_NPMLE_BAD_DATA);
      }
      double cell_row[CELL_COLUMNS];
      if (!cell_row_of(*o, cell_row)) continue;
      if (append_row(w, w->cells[s][g], cell_row, CELL_COLUMNS) != 0) {
        rs->close_table(rows, 0);
        return fail(w, MSG_NPMLE_NO_MEMORY);
      }
      if (st->design_kind == DESIGN_SINGLE) continue;
      int32_t pooled_index = s;
      if (st->design_kind == DESIGN_STRATA) {
        pooled_index = 0;
        cell_row[CELL_COLUMN] = static_cast<double>(s);
      }
      if (append_row(w, w->pooled[pooled_index], cell_row, CELL_COLUMNS) != 0) {
        rs->close_table(rows, 0);
        return fail(w, MSG_NPMLE_NO_MEMORY);
      }
    }
    // Close and finish.
    rs->close_table(rows, 0);
    for (int32_t s = 0; s < strata; ++s)
      for (int32_t g = 0; g < groups; ++g) rs->finish(w->cells[s][g]);
    for (int32_t i = 0; i < st->pooled_count; ++i) rs->finish(w->pooled[i]);
  }
  // Empty cells of strata that have rows.
  if (groups > 1) {
    for (int32_t s = 0; s < strata; ++s) {
      if (rs->row_count(w->pooled[s]) == 0) continue;
      for (int32_t g = 0; g < groups; ++g) {
        if (rs->row_count(w->cells[s][g]) != 0) continue;
        HostMsgArg a[4];
        label_args(st->group_levels, g, &a[0], &a[1]);
        label_args(st->strata_levels, s, &a[2], &a[3]);
        npmle_log_message(w, SEV_NOTE, MSG_NPMLE_EMPTY_CELL, a, 4);
        st->test_state = TEST_EMPTY_CELL;
      }
    }
  }
  return 0;
}
