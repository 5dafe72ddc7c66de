// The in-memory form of a data set: typed columns with their host variable
// information, the BY groups of a pass, the current observation, and the
// writer of an output data set. Internal to host/data.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/data_services.h"
#include "host/data/uninitialized_allocator.h"
#include "hostif/number_format.h"
#include "hostif/services/dataset_aux_services.h"
#include "hostif/services/variable_services.h"

struct HostDataSetWriter;

namespace halvex {

// The values of a character column, trailing blanks removed: their bytes
// one after another in one block, with where each value ends, so that a
// million short values cost two arrays rather than a million strings.
class ColumnTexts {
 public:
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t row) const {
    const size_t begin = row == 0 ? 0 : ends_[row - 1];
    return {bytes_.data() + begin, ends_[row] - begin};
  }
  bool operator==(const ColumnTexts& other) const { return ends_ == other.ends_ && bytes_ == other.bytes_; }
  // Room for `rows` values of `bytes` bytes in all, written afterwards
  // through bytes() and ends() (every byte and every end).
  void resize(size_t rows, size_t bytes) {
    ends_.resize(rows);
    bytes_.resize(bytes);
  }
  char* bytes() { return bytes_.data(); }
  size_t* ends() { return ends_.data(); }

 private:
  std::vector<char, UninitializedAllocator<char>> bytes_;
  std::vector<size_t, UninitializedAllocator<size_t>> ends_;  // one past each value's last byte
};

struct Column {
  HostVarInfo info{};                                             // what the services hand out (stable address)
  numfmt::FormatRule format;                                      // the attached format, or the default one
  std::vector<double, UninitializedAllocator<double>> numbers;    // numeric values (HOST_MISSING for missing)
  ColumnTexts texts;                                              // character values, trailing blanks removed
};

}  // namespace halvex

// A row layout over a data set (row readers of the data-set services).
struct HostRowReader {
  struct Col {
    int number;  // variable number
    int offset;  // byte offset in the row
    int width;   // bytes
    int kind;    // HOST_COLUMN_RAW or HOST_COLUMN_FORMATTED
  };
  HostDataSet* ds = nullptr;   // the data set read
  std::vector<Col> cols;       // the layout
  bool ended = false;          // row_layout_end was called
};

struct HostDataSet {
  std::string display_name;   // "WORK.COSMESIS" or the quoted path
  std::string path;           // the CSV file (read, or written on commit)
  bool output = false;        // declared output data set
  std::string label;          // data-set label (sidecar)
  std::vector<std::unique_ptr<halvex::Column>> columns;  // variable k is columns[k-1]
  std::vector<int> row_lines;  // physical line of each observation in the file
  int64_t rows = 0;            // number of observations
  std::vector<uint8_t> declared;  // per variable: declared as read by the step

  // BY groups of the current pass.
  std::vector<halvex::ByVariable> by;   // BY variables
  bool notsorted = false;               // groups are runs, order not checked
  std::vector<int64_t> group_starts;    // first observation of every group, then `rows`
  int64_t group = -1;                   // index of the current group (-1 before the first)
  bool by_pass = false;                 // a BY-group pass was started
  int64_t cursor = 0;                   // next observation to read in the group
  int64_t current = -1;                 // the current observation, or -1
  int64_t spool_cursor = 0;             // next observation of the spooled reading
  bool failed = false;                  // a pass or write failed (reported)

  // Output side.
  HostDataSetWriter* writer = nullptr;  // the writer made for this data set

  // Row readers made for this data set and not yet released: a step may
  // leave its readers to the host, which frees them with the data set when
  // the step ends.
  std::vector<HostRowReader*> row_readers;
  ~HostDataSet();
};

namespace halvex {

// Builds a data set from CSV text (and optional sidecar text), parsing with
// up to `threads` threads. False with *error naming `file` and the line on
// any fault.
bool data_set_from_text(HostDataSet* ds, const std::string& file, std::string_view csv,
                        const std::string* sidecar, const std::string& sidecar_file, std::string* error,
                        int threads = 1);

// A text from the data, fit for a one-line message: control characters
// become '?', and a long text is cut with "...".
inline std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  if (s.size() > 40) out += "...";
  return out;
}

// A message made one line: control characters become '?'.
inline std::string one_line(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// The threads that may read and parse a data set side by side: CPUCOUNT.
int data_set_threads();

// Writes a log error line and marks the data set failed.
void data_set_report(HostDataSet* ds, const std::string& text);

// The column of a variable number, or null.
inline Column* data_set_column(HostDataSet* ds, int number) {
  if (ds == nullptr || number < 1 || number > static_cast<int>(ds->columns.size())) return nullptr;
  return ds->columns[number - 1].get();
}

// Computes the BY groups of the whole data set; false (reported) when the
// data set is not sorted as the BY variables ask.
bool data_set_compute_groups(HostDataSet* ds);

// The observation whose BY values stand for the current group.
inline int64_t data_set_group_row(const HostDataSet* ds) {
  if (ds->group >= 0 && ds->group + 1 < static_cast<int64_t>(ds->group_starts.size()))
    return ds->group_starts[ds->group];
  return ds->current;
}

// The formatted value of variable `c` at observation `row`, as its format
// shows it (numbers right-justified in the format's width).
std::string formatted_cell(const Column& c, int64_t row, int width);

// Drops the reference a variable-information entry holds on a binding.
void binding_drop(HostFormatBinding* b);

// Frees the writer of an output data set (output_writer.cpp); `commit` renames
// its file into place. 0, or non-zero with *error.
int writer_finish(HostDataSet* ds, bool commit, std::string* error);
// The system's reason for the failed write of an output data set's rows
// (output_writer.cpp), or "" when none failed.
std::string writer_failure_reason(const HostDataSet* ds);

}  // namespace halvex
