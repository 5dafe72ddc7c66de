// Table 203: passes over BY groups, the current observation's values, row
// readers, and data-set queries.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/core/log.h"
#include "host/data/data_set.h"
#include "host/data/missing_values.h"
#include "host/data/side_by_side.h"
#include "hostif/services/dataset_services.h"

namespace halvex {

namespace {

// Walks an input data set group by group and hands out the values of its current observation, one
// at a time or as rows laid out in the caller's memory. A pass picks a group, reading moves a
// cursor through that group and sets the current observation, and the value getters and row_fetch
// then work from it. Ordinary and spooled reading keep separate cursors but share the current
// observation, so a read through one changes what the getters return for the other. A row reader
// takes its columns first, then the end of its layout, then fetches. The functions reach callers
// through the table at the end.
int64_t group_count(const HostDataSet* ds) {
  return ds->group_starts.empty() ? 0 : static_cast<int64_t>(ds->group_starts.size()) - 1;
}
// A group of -1, before the first next_group, counts as group 0. The group starts must already be
// computed. With starts 0, 4, 10, group 1 begins at 4.
int64_t group_begin(const HostDataSet* ds) { return ds->group_starts[std::max<int64_t>(ds->group, 0)]; }
// One past the group's last observation, taken from the next entry; the closing entry serves the
// last group. The group must be below group_count, or the index runs off the list.
int64_t group_end(const HostDataSet* ds) { return ds->group_starts[std::max<int64_t>(ds->group, 0) + 1]; }

// Copies `text` into `width` bytes, blank-filled; a longer text loses its
// leading blanks first, then its end.
void put_blank_filled(const std::string& text, int width, char* out) {
  // Filling first means a short text needs no separate padding, and no terminator is written.
  std::memset(out, ' ', static_cast<size_t>(width));
  std::string_view t = text;
  if (static_cast<int>(t.size()) > width) {
    size_t a = t.find_first_not_of(' ');
    // A text of blanks alone becomes empty here, leaving the field blank. Seven bytes "   12.5" in
    // a width of 5 become "12.5" and one trailing blank, so the number survives but is no longer
    // right-justified.
    t.remove_prefix(a == std::string_view::npos ? t.size() : a);
  }
  std::memcpy(out, t.data(), std::min<size_t>(t.size(), static_cast<size_t>(width)));
}

// Guards the direct indexing into the columns' values; current is -1 before a first read and after
// a group ends.
bool has_current(const HostDataSet* ds) { return ds->current >= 0 && ds->current < ds->rows; }

// Returns 1 on success and 0 on refusal. The BY mode recomputes the groups and stands before the
// first, so next_group must follow; the rewind mode stays in the group it is in and computes
// groups just when none exist.
int start_pass(HostDataSet* ds, int mode) {
  if (ds == nullptr || ds->output) return 0;
  if (mode == HOST_PASS_BY_GROUPS) {
    ds->group = -1;
    ds->current = -1;
    ds->by_pass = true;
    return data_set_compute_groups(ds) ? 1 : 0;
  }
  if (mode != HOST_PASS_REWIND) return 0;
  if (ds->group_starts.empty() && !data_set_compute_groups(ds)) return 0;
  // Once next_group has run past the last group, a rewind is refused too, so a finished pass
  // cannot be reread by accident.
  if (ds->failed || group_count(ds) == 0 || ds->group >= group_count(ds)) return 0;
  if (ds->group < 0) ds->group = 0;  // a pass without a BY loop reads the first (only) group
  ds->cursor = group_begin(ds);
  ds->current = -1;
  return 1;
}

int next_group(HostDataSet* ds) {
  if (ds == nullptr || ds->output) return 0;
  // The first call may come without a started pass. The flag, rather than the group number,
  // decides this, because a plain rewind also sets the group to 0.
  if (!ds->by_pass && start_pass(ds, HOST_PASS_BY_GROUPS) == 0) return 0;
  if (ds->failed) return 0;
  if (ds->group + 1 >= group_count(ds)) {
    ds->group = group_count(ds);  // stays past the end until a new pass starts
    ds->current = -1;
    return 0;
  }
  ++ds->group;
  ds->cursor = group_begin(ds);
  // Both cursors move to the new group, so a spooled reading can begin without source_start_pass.
  ds->spool_cursor = ds->cursor;
  ds->current = -1;
  return 1;
}

// The file line of the current observation; 0 when there is none or the
// data set was not read from a file.
int64_t current_line(const HostDataSet* ds) {
  return has_current(ds) && ds->current < static_cast<int64_t>(ds->row_lines.size()) ? ds->row_lines[ds->current] : 0;
}

void put_counted(HostCountedText* t, const std::string& s) {
  // A longer text is cut to the field, and length counts the bytes kept, not those of the
  // original.
  size_t n = std::min<size_t>(s.size(), sizeof t->text);
  std::memset(t->text, ' ', sizeof t->text);
  std::memcpy(t->text, s.data(), n);
  t->length = static_cast<int16_t>(n);
}

int query(HostDataSet* ds, int item, void* out) {
  if (ds == nullptr || out == nullptr) return 1;
  switch (item) {
    case HOST_DS_ITEM_INFO: {
      auto* info = static_cast<HostDataSetInfo*>(out);
      put_counted(&info->label, ds->label);
      put_counted(&info->name, ds->display_name);
      info->observations = ds->rows;
      info->variables = static_cast<int32_t>(ds->columns.size());
      info->by_count = static_cast<int32_t>(ds->by.size());
      return 0;
    }
    case HOST_DS_ITEM_OBS_COUNT: *static_cast<int64_t*>(out) = ds->rows; return 0;
    case HOST_DS_ITEM_USABLE:
      // Just the negative answer is written; otherwise the caller's value stays as it was.
      if (ds->output || ds->failed) *static_cast<int32_t*>(out) = 0;
      return 0;
    case HOST_DS_ITEM_NAME: put_counted(static_cast<HostCountedText*>(out), ds->display_name); return 0;
    case HOST_DS_ITEM_VAR_COUNT: *static_cast<int32_t*>(out) = static_cast<int32_t>(ds->columns.size()); return 0;
    case HOST_DS_ITEM_MARKED_COPY: *static_cast<int32_t*>(out) = 0; return 0;
    case HOST_DS_ITEM_PLACE: {
      const int64_t line = current_line(ds);
      put_counted(static_cast<HostCountedText*>(out),
                  line > 0 && !ds->path.empty() ? ds->path + ", line " + std::to_string(line) : ds->display_name);
      return 0;
    }
    case HOST_DS_ITEM_CURRENT_LINE: *static_cast<int64_t*>(out) = current_line(ds); return 0;
    default: return 1;
  }
}

int t203_s59(HostDataSet* ds, int32_t* state) {
  // The state tells a failed data set (2) from a null one (1), while the return value is non-zero
  // for null alone.
  if (state) *state = ds == nullptr ? 1 : ds->failed ? 2 : 0;
  return ds == nullptr ? 1 : 0;
}

// Forgets the pass and its groups, so the next pass computes them afresh. The BY variables and the
// failed mark stay.
int t203_s72(HostDataSet* ds) {
  if (ds == nullptr) return 1;
  ds->group = -1;
  ds->by_pass = false;
  ds->group_starts.clear();
  ds->cursor = 0;
  ds->current = -1;
  return 0;
}

int get_num_value(HostDataSet* ds, int number, double* value) {
  Column* c = data_set_column(ds, number);
  // Set before the checks, so a caller that ignores the return code sees a missing value rather
  // than an old number.
  if (value) *value = missing_value('.');
  if (c == nullptr || value == nullptr || c->info.type != HOST_VAR_NUMERIC || !has_current(ds)) return 1;
  *value = c->numbers[ds->current];
  return 0;
}

int get_char_value(HostDataSet* ds, int number, int length, char* buffer) {
  Column* c = data_set_column(ds, number);
  if (buffer == nullptr || length < 0) return 1;
  // The buffer is blank even when the call then fails; a longer value is cut at length.
  std::memset(buffer, ' ', static_cast<size_t>(length));
  if (c == nullptr || c->info.type != HOST_VAR_CHARACTER || !has_current(ds)) return 1;
  const std::string_view s = c->texts[static_cast<size_t>(ds->current)];
  std::memcpy(buffer, s.data(), std::min<size_t>(s.size(), static_cast<size_t>(length)));
  return 0;
}

int get_formatted_value(HostDataSet* ds, int number, int width, char* buffer) {
  Column* c = data_set_column(ds, number);
  if (buffer == nullptr || width < 0) return 1;
  std::memset(buffer, ' ', static_cast<size_t>(width));
  if (c == nullptr || !has_current(ds)) return 1;
  // The formatter gets the same width as the buffer, and put_blank_filled still bounds whatever
  // length comes back.
  put_blank_filled(formatted_cell(*c, ds->current, width), width, buffer);
  return 0;
}

int read_next_record(HostDataSet* ds, int) {
  if (ds == nullptr || ds->output) return HOST_READ_FAILED;
  if (ds->failed) return HOST_READ_FAILED;
  if (ds->group_starts.empty() || ds->group < 0) {
    // Reading without a started pass: the first group from its start.
    if (start_pass(ds, HOST_PASS_REWIND) == 0) return HOST_READ_END;
  }
  if (ds->group >= group_count(ds)) return HOST_READ_END;
  // The cursor stays at the group's end, so repeated calls keep answering the end until next_group
  // or a rewind moves it.
  if (ds->cursor >= group_end(ds)) {
    ds->current = -1;
    return HOST_READ_END;
  }
  ds->current = ds->cursor++;
  return HOST_READ_OK;
}

// Returns 0 on success, the reverse of start_pass. It leaves the ordinary cursor alone, so that
// reading can resume where it stood, but clears the current observation.
int source_start_pass(HostDataSet* ds, int) {
  if (ds == nullptr || ds->output || ds->failed) return 1;
  if (ds->group_starts.empty() && !data_set_compute_groups(ds)) return 1;
  if (group_count(ds) == 0 || ds->group >= group_count(ds)) return 1;
  if (ds->group < 0) ds->group = 0;
  ds->spool_cursor = group_begin(ds);
  ds->current = -1;
  return 0;
}

int read_spooled_record(HostDataSet* ds, int) {
  if (ds == nullptr || ds->output || ds->failed) return HOST_READ_FAILED;
  // Unlike read_next_record, this starts no pass itself; without a chosen group it answers the
  // end.
  if (ds->group_starts.empty() || ds->group < 0 || ds->group >= group_count(ds)) return HOST_READ_END;
  if (ds->spool_cursor >= group_end(ds)) {
    ds->current = -1;
    return HOST_READ_END;
  }
  ds->current = ds->spool_cursor++;
  return HOST_READ_OK;
}

void report_io_error(HostDataSet* ds, int status, int operation) {
  std::string what = operation == 4 ? "write" : "read";
  const std::string why = writer_failure_reason(ds);
  data_set_report(ds, "A " + what + " of the data set " + (ds ? ds->display_name : std::string("(none)")) +
                          " failed (status " + std::to_string(status) + (why.empty() ? "" : ": " + why) + ").");
}

// ---- row readers ----------------------------------------------------------

int row_reader_create(HostDataSet* ds, int capacity, HostRowReader** reader, int) {
  if (reader == nullptr) return 1;
  *reader = nullptr;
  if (ds == nullptr || ds->output || capacity < 0) return 1;
  auto* r = new (std::nothrow) HostRowReader();
  if (r == nullptr) return 2;
  r->ds = ds;
  try {
    r->cols.reserve(static_cast<size_t>(capacity));
    // The data set records the reader so that it can free one never released. If either allocation
    // throws, the reader is not in the list and can be deleted here.
    ds->row_readers.push_back(r);
  } catch (...) {
    delete r;
    return 2;
  }
  *reader = r;
  return 0;
}

int row_add_column(HostRowReader* r, int number, int offset, int, int width, int kind, int, int) {
  if (r == nullptr || r->ended) return 1;
  Column* c = data_set_column(r->ds, number);
  if (c == nullptr || offset < 0 || width <= 0) return 1;
  if (kind != HOST_COLUMN_RAW && kind != HOST_COLUMN_FORMATTED) return 1;
  // Raw numbers are copied as 8-byte doubles whatever the width says, so another width would
  // misstate the space used.
  if (kind == HOST_COLUMN_RAW && c->info.type == HOST_VAR_NUMERIC && width != 8) return 1;
  r->cols.push_back({number, offset, width, kind});
  return 0;
}

int row_layout_end(HostRowReader* r) {
  if (r == nullptr) return 1;
  r->ended = true;
  return 0;
}

int row_fetch(HostRowReader* r, void* row) {
  // The layout must be ended first, which also stops row_add_column from changing it between
  // fetches.
  if (r == nullptr || row == nullptr || !r->ended || !has_current(r->ds)) return 1;
  auto* base = static_cast<char*>(row);
  for (const HostRowReader::Col& col : r->cols) {
    char* at = base + col.offset;
    // The number needs no check here, since row_add_column accepted just columns that exist.
    Column& c = *r->ds->columns[col.number - 1];
    if (col.kind == HOST_COLUMN_FORMATTED) {
      get_formatted_value(r->ds, col.number, col.width, at);
    } else if (c.info.type == HOST_VAR_NUMERIC) {
      // Copied bytewise because the caller's offset need not be aligned for a double.
      std::memcpy(at, &c.numbers[r->ds->current], 8);
    } else {
      get_char_value(r->ds, col.number, col.width, at);
    }
  }
  return 0;
}

// The values of one column for observations row0 .. row0+n-1, each into its
// row of the block at `base`, as row_fetch writes them.
void fetch_column(HostDataSet* ds, const HostRowReader::Col& col, int64_t row0, int64_t n, char* base,
                  int64_t stride) {
  // Rows are addressed by number, not through the current observation, because several threads may
  // run this at once on one data set.
  const Column& c = *ds->columns[col.number - 1];
  char* at = base + col.offset;
  const auto width = static_cast<size_t>(col.width);
  if (col.kind == HOST_COLUMN_FORMATTED) {
    for (int64_t k = 0; k < n; ++k, at += stride) put_blank_filled(formatted_cell(c, row0 + k, col.width), col.width, at);
  } else if (c.info.type == HOST_VAR_NUMERIC) {
    const double* v = c.numbers.data() + row0;
    for (int64_t k = 0; k < n; ++k, at += stride) std::memcpy(at, v + k, 8);
  } else {
    for (int64_t k = 0; k < n; ++k, at += stride) {
      const std::string_view s = c.texts[static_cast<size_t>(row0 + k)];
      std::memset(at, ' ', width);
      std::memcpy(at, s.data(), std::min(s.size(), width));
    }
  }
}

// Rows of a piece of a large row_fetch_block, copied side by side.
constexpr int64_t kFetchPieceRows = 32768;

// Here first counts from the start of the group. With starts 0, 4, 10, group 1, first 2 and count
// 10, it copies 4 rows, observations 6 to 9. It returns the rows copied, 0 at the end, or -1 on
// failure.
int64_t row_fetch_block(HostRowReader* r, int64_t first, int64_t count, void* rows, int64_t stride) {
  if (r == nullptr || rows == nullptr || !r->ended || first < 0 || count < 0 || stride <= 0) return -1;
  HostDataSet* ds = r->ds;
  if (ds == nullptr || ds->output || ds->failed) return -1;
  if (ds->group_starts.empty() || ds->group < 0) {
    // Reading without a started pass: the first group, as read_next_record reads it.
    if (start_pass(ds, HOST_PASS_REWIND) == 0) return 0;
  }
  if (ds->group >= group_count(ds)) return 0;
  const int64_t begin = group_begin(ds), end = group_end(ds);
  if (first >= end - begin) {
    // Asking past the group also ends ordinary reading, so a following read_next_record reports
    // the end.
    ds->cursor = end;
    ds->current = -1;
    return 0;
  }
  const int64_t n = std::min(count, end - begin - first);
  if (n == 0) return 0;
  const int64_t row0 = begin + first;
  // A large request is copied by pieces of rows side by side.
  const auto pieces = static_cast<size_t>(
      std::clamp<int64_t>(n / kFetchPieceRows, 1, std::max(data_set_threads(), 1)));
  // Out of memory (the side-by-side team, a formatted value's text) is
  // reported here and answered as a read that failed: no exception leaves
  // the service table.
  try {
    // Each piece has its own range of rows, so no two write the same row as long as the columns
    // fit within the stride. With four threads, 100000 rows make 100000 / 32768 = 3 pieces.
    run_side_by_side(pieces, [&](size_t q) {
      const auto a = static_cast<int64_t>(piece_start(static_cast<size_t>(n), pieces, q));
      const auto b = static_cast<int64_t>(piece_start(static_cast<size_t>(n), pieces, q + 1));
      for (const HostRowReader::Col& col : r->cols)
        fetch_column(ds, col, row0 + a, b - a, static_cast<char*>(rows) + a * stride, stride);
    });
  } catch (const std::bad_alloc&) {
    // The mark persists, so later reads are refused instead of continuing after a partly filled
    // block.
    ds->failed = true;
    log_line(LOG_ERROR, "Insufficient memory: the data set's observations could not be read.");
    return -1;
  }
  // Leaves the state that n single reads would, so block and single reading can be mixed.
  ds->current = row0 + n - 1;
  ds->cursor = row0 + n;
  return n;
}

void row_reader_release(HostRowReader* r) {
  if (r == nullptr) return;
  std::vector<HostRowReader*>& list = r->ds->row_readers;
  // Taken off the list before deletion, or the data set would free it a second time. The data set
  // must therefore still exist.
  list.erase(std::remove(list.begin(), list.end(), r), list.end());
  delete r;
}

// Entries are matched to the structure's fields by position, so their order must follow its
// declaration.
const DataSetServices kDataSetServices = {
    sizeof(DataSetServices), start_pass,        next_group,          query,
    t203_s59,                t203_s72,          row_reader_create,   row_add_column,
    row_layout_end,          row_fetch,         row_reader_release,  get_num_value,
    get_char_value,          get_formatted_value, read_next_record,  source_start_pass,
    read_spooled_record,     report_io_error,   row_fetch_block};

}  // namespace

const DataSetServices* dataset_services() { return &kDataSetServices; }

}  // namespace halvex
