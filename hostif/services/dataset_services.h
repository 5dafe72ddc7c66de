// Table 203: data sets, BY groups, passes, values, row readers and output
// data-set writers.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostDataSet;    // a data set opened or declared for the step (host-owned)
struct HostRowReader;  // a row layout over a data set's current observation

// Pass modes of start_pass.
inline constexpr int HOST_PASS_BY_GROUPS = 70;  // BY-group pass: next_group walks the groups
inline constexpr int HOST_PASS_REWIND = 66;     // restart reading the current BY group

// Items of query.
inline constexpr int HOST_DS_ITEM_INFO = 1;           // out: HostDataSetInfo
inline constexpr int HOST_DS_ITEM_OBS_COUNT = 3;      // out: int64_t, observations of the data set
inline constexpr int HOST_DS_ITEM_USABLE = 23;        // in/out: int32_t, left 1 when readable, set 0 otherwise
inline constexpr int HOST_DS_ITEM_NAME = 81;          // out: HostCountedText, "LIB.MEMBER"
inline constexpr int HOST_DS_ITEM_VAR_COUNT = 95;     // out: int32_t, number of variables
inline constexpr int HOST_DS_ITEM_MARKED_COPY = 128;  // out: int32_t, 1: copy_vars honours HOST_VAR_MARK_COPY
inline constexpr int HOST_DS_ITEM_CURRENT_LINE =
    129;  // out: int64_t, line of the current observation in its file, 0 unknown
// out: HostCountedText, where the current observation stands in its file
// ("folder/d.csv, line 7"), for a message about one of its values; the
// data set's name when there is no current observation or file.
inline constexpr int HOST_DS_ITEM_PLACE = 140;

// Column kinds of row_add_column.
inline constexpr int HOST_COLUMN_FORMATTED = 4;  // the formatted value, `width` bytes blank-filled
inline constexpr int HOST_COLUMN_RAW = 8;        // numeric: 8-byte double; character: `width` bytes blank-filled

// Results of read_next_record and read_spooled_record.
inline constexpr int HOST_READ_OK = 0;      // an observation is current
inline constexpr int HOST_READ_END = -1;    // no further observation in the BY group
inline constexpr int HOST_READ_FAILED = 5;  // the data set cannot be read (reported by the host)

// Read request code of the observation readers.
inline constexpr int HOST_READ_REQUEST_NEXT = 11;

// A counted text: i16 length and 256 bytes.
struct HostCountedText {
  int16_t length;  // bytes used
  char text[256];  // not NUL-terminated when full
};

// Information block of a data set (query item 1).
struct HostDataSetInfo {
  HostCountedText label;  // data set label (may be empty)
  HostCountedText name;   // "LIB.MEMBER"
  int64_t observations;   // number of observations
  int32_t variables;      // number of variables
  int32_t by_count;       // number of BY variables of the data set (0: none)
};

struct DataSetServices {
  uint32_t size;  // sizeof(DataSetServices)
  // Starts a pass over the data set; `mode` 70 is a BY-group pass, 66
  // restarts the current BY group. Non-zero on success.
  int (*start_pass)(HostDataSet* ds, int mode);
  // Advances to the next BY group; non-zero while there is one.
  int (*next_group)(HostDataSet* ds);
  // A data-set item (HOST_DS_ITEM_*) into *out. 0, or non-zero when unknown.
  int (*query)(HostDataSet* ds, int item, void* out);
  // Readies the data set for the step; *state receives 0, or an error code.
  int (*t203_s59)(HostDataSet* ds, int32_t* state);
  // Forgets any pass in progress, so the step starts from the first BY group.
  int (*t203_s72)(HostDataSet* ds);
  // Row readers: a layout of columns filled from the current observation.
  // 0; 1 for a request it refuses (no data set, an output, a negative
  // capacity); 2 when there is no memory for the reader.
  int (*row_reader_create)(HostDataSet* ds, int capacity, HostRowReader** reader, int count);
  int (*row_add_column)(HostRowReader* reader, int number, int offset, int reserved1, int width, int kind,
                        int reserved2, int reserved3);
  int (*row_layout_end)(HostRowReader* reader);
  // Copies the current observation into `row` per the layout; 0, or non-zero without one.
  int (*row_fetch)(HostRowReader* reader, void* row);
  void (*row_reader_release)(HostRowReader* reader);
  // Values of the current observation. Numeric: the double (missing values
  // keep their bit patterns). Character: `length` bytes, blank-filled.
  // Formatted: the formatted value in `width` bytes, blank-filled.
  int (*get_num_value)(HostDataSet* ds, int number, double* value);
  int (*get_char_value)(HostDataSet* ds, int number, int length, char* buffer);
  int (*get_formatted_value)(HostDataSet* ds, int number, int width, char* buffer);
  // Makes the next observation of the BY group current (HOST_READ_*).
  int (*read_next_record)(HostDataSet* ds, int request);
  // The same over the data set's spooled copy, started by source_start_pass.
  int (*source_start_pass)(HostDataSet* ds, int flags);
  int (*read_spooled_record)(HostDataSet* ds, int request);
  // Reports a failed read (`operation` 1) or write (4) of the data set.
  void (*report_io_error)(HostDataSet* ds, int status, int operation);
  // Reads observations first .. first+count-1 of the current BY group
  // (0-based in the group; fewer at its end) into `rows`, one row of the
  // reader's layout every `stride` bytes, as read_next_record and row_fetch
  // would one at a time: the last one read is current afterwards and
  // read_next_record goes on after it. Read past the group's end, nothing is
  // current and read_next_record is at the end. The number read (0 past the
  // end), or -1 when the data set cannot be read or an argument is wrong.
  int64_t (*row_fetch_block)(HostRowReader* reader, int64_t first, int64_t count, void* rows, int64_t stride);
};
