// The observations of a BY group read in blocks: one host call fills the
// fields of many observations at once (the TIME values, the frequency, the
// CLASS variables' formatted values and the grouping variables' raw values),
// in place of a host call per observation and per field. Each observation of
// a block then goes through the design's level lookup as though it had been
// read alone; the rows stay in the data set's order.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "design/access/level_context.h"

struct ProcState;

class ObservationBlocks {
 public:
  // Observations per block: enough that a host call costs nothing per row,
  // few enough that a block's fields stay in the core's cache.
  static constexpr int64_t kBlockRows = 1024;
  // A design without CLASS or continuous variables is read in batches of
  // this many observations, classified in pieces of kBlockRows side by side.
  // (A batch is large enough that its pieces are worth the row store's
  // threads: some 2.5 ms of work.)
  static constexpr int64_t kBatchRows = 262144;

  // Whether the group can be read in blocks: the host offers block reading
  // and the design takes nothing a block does not hold (weights, single
  // entries, constructed effects, the spooled source). Otherwise the group
  // is read one observation at a time.
  static bool usable(const ProcState* state);

  // A group's first block holds this many observations; each block that
  // comes back full makes the next kGrowth times larger, up to the
  // `block_rows` asked for. (A BY group of a few observations then takes a
  // few kilobytes, not the megabytes of a full batch.)
  static constexpr int64_t kFirstRows = 64;
  static constexpr int64_t kGrowth = 8;

  // The layout over the group's data set, read at most `block_rows`
  // observations at a time; the host's row reader goes at the end of the
  // group (or of the step, when it ends inside the group).
  explicit ObservationBlocks(ProcState* state, int64_t block_rows = kBlockRows);
  ~ObservationBlocks();
  // False when the host could not make the reader or refused a column of
  // its layout: the group is then read one observation at a time.
  bool ready() const { return reader_ != nullptr; }
  // Observations the next block can hold (valid once next() has run, and
  // until it runs again).
  int64_t capacity() const { return capacity_; }
  ObservationBlocks(const ObservationBlocks&) = delete;
  ObservationBlocks& operator=(const ObservationBlocks&) = delete;

  // Reads the next block: its number of observations, 0 at the group's end.
  int64_t next();
  // The raw TIME values (two) and frequency of observation k of the block.
  const double* times(int64_t k) const { return reinterpret_cast<const double*>(row(k) + extras_); }
  double frequency(int64_t k) const {
    double f;
    std::memcpy(&f, row(k) + frequency_, sizeof f);
    return f;
  }
  // The level lookup's source for observation k of the block (valid until
  // the next call of source).
  const ObservationLevelSource* source(int64_t k);
  // The raw values of the grouping variables of observation k, in the
  // order InfiniteGroupingValues reads them (0 for a character variable).
  const double* grouping_values(int64_t k) const;
  // Makes observation k of the block the data set's current observation,
  // for a query about it (its line or place).
  void make_current(int64_t k);

 private:
  static void fetch(LevelContext* c, void* datum, double* extra_out, double* weight_out, double* frequency_out);
  const uint8_t* row(int64_t k) const { return rows_ + k * stride_; }
  // Room for `rows` observations (their slots no column fills are cleared
  // by clear_blank_slots as blocks reach them).
  void allocate(int64_t rows);
  // Sets the slots no column fills to 0 in the first `rows` rows.
  void clear_blank_slots(int64_t rows);

  ProcState* state_;
  int64_t block_rows_;
  int64_t capacity_ = 0;  // observations rows_ holds
  int64_t cleared_ = 0;   // leading rows of rows_ whose unfilled slots are 0
  HostRowReader* reader_ = nullptr;
  int64_t stride_ = 0;          // bytes of a row of the layout
  int64_t first_ = 0;           // the block's first observation in the group
  int64_t count_ = 0;           // observations in the block
  uint8_t* rows_ = nullptr;     // capacity_ rows (in the first count_, the slots no column fills are 0, the rest as the
                                // host wrote them)
  uint8_t* scratch_ = nullptr;  // one row for make_current
  // Byte offsets of the layout's parts.
  int continuous_ = 0, extras_ = 0, frequency_ = 0, grouping_ = 0, formatted_ = 0;
  // The slots of a row that no column fills (a variable the host does not
  // read raw, an absent FREQ variable): byte offset and width of each.
  std::vector<std::pair<int, int>> blank_;
  const uint8_t* current_ = nullptr;  // the row the source reads
  ObservationLevelSource source_{};
};
