// Splits CSV text into a header and rows of fields (RFC 4180: comma
// separators, double-quoted fields with "" for a quote, CRLF, LF or CR line
// ends).
// Pure: no files, no host calls, so it can be fuzzed on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/data/uninitialized_allocator.h"

namespace halvex {

// One cell: a view into the parsed text, or into a value the table keeps.
// Trivial to make, so that a table's cells are written once, by whoever
// reads their records, and never zeroed first.
struct CsvCell {
  const char* data;
  size_t size;
  CsvCell() = default;
  CsvCell(std::string_view v) : data(v.data()), size(v.size()) {}  // a view is a cell
  operator std::string_view() const { return {data, size}; }
};

// The records of a CSV text. A cell is a view: into the parsed text itself
// (which must outlive the table) or, for a quoted field with a doubled
// quote, into a value the table keeps. The cells sit in one array, row after
// row, so a large file costs no allocation per row or per field.
struct CsvTable {
  std::vector<std::string> header;                                // field texts of the first record
  std::vector<CsvCell, UninitializedAllocator<CsvCell>> cells;    // every further record, header-wide, row by row
  std::vector<int> row_lines;                                     // physical line (from 1) where each row starts
  std::vector<std::unique_ptr<std::string>> values;               // the values that are no slice of the text

  size_t row_count() const { return row_lines.size(); }
  std::string_view cell(size_t row, size_t column) const { return cells[row * header.size() + column]; }
};

// How parse_csv may share its work among threads: the records after the
// header are cut into at most `threads` chunks of at least `min_chunk_bytes`
// each and parsed side by side (one chunk is read by the calling thread, its
// records counted first and then read straight into their place, with no
// array grown and copied on the way); a text shorter than one chunk is read
// record by record. The result, and the fault reported, do not depend on it.
struct CsvSplit {
  int threads = 1;
  size_t min_chunk_bytes = size_t{256} << 10;
};

// Parses `text`. Rules: a UTF-8 byte-order mark is skipped; the text must be
// valid UTF-8 without NUL bytes; empty lines are skipped; every record has as
// many fields as the header; a quote may only open a field or close it.
// False with *error_line and *error on the first fault.
bool parse_csv(std::string_view text, CsvTable* out, int* error_line, std::string* error,
               const CsvSplit& split = {});

// The chunked reading alone: true with *out filled when the text was as
// long as a chunk and every chunk read cleanly; false (and *out unusable)
// when parse_csv reads it serially instead, as it does for every faulty text
// so that the fault is named exactly as always.
bool parse_csv_in_chunks(std::string_view text, CsvTable* out, const CsvSplit& split);

// The line (from 1) of the header, the first line that is not blank, when
// it holds ';' and no comma, else 0: a file separated by semicolons, as R's
// write.csv2 and spreadsheets set for a decimal comma write it. No header of
// valid names looks so.
int semicolon_header_line(std::string_view text);

// Whether `cell`, a cell of the table parse_csv made of `text`, was written
// in quotes (R writes a missing text as NA and the text "NA" in quotes).
bool cell_was_quoted(std::string_view text, std::string_view cell);

// Length of the line end at `i`: 2 for CRLF, 1 for LF or a CR alone, 0 when
// there is none.
size_t line_end_length(std::string_view text, size_t i);

// Line (from 1) of the first invalid UTF-8 sequence or NUL byte, or 0 when
// the text is clean; *nul (when given) says whether it is a NUL byte.
int first_invalid_utf8_line(std::string_view text, bool* nul = nullptr);

}  // namespace halvex
