// CSV splitting with line tracking; see csv_reader.h for the rules.
#include "host/data/csv_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "host/data/side_by_side.h"

namespace halvex {

size_t line_end_length(std::string_view t, size_t i) {
  if (i >= t.size()) return 0;
  if (t[i] == '\n') return 1;
  if (t[i] != '\r') return 0;
  return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
}

int semicolon_header_line(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t a = 0;
  int line = 1;
  while (size_t e = line_end_length(text, a)) {
    a += e;
    ++line;
  }
  size_t b = a;
  while (b < text.size() && line_end_length(text, b) == 0) ++b;
  const std::string_view header = text.substr(a, b - a);
  return header.find(';') != std::string_view::npos && header.find(',') == std::string_view::npos ? line : 0;
}

bool cell_was_quoted(std::string_view text, std::string_view cell) {
  const char* at = cell.data();
  // A value the table keeps is no slice of the text: it held a doubled quote.
  if (at <= text.data() || at > text.data() + text.size()) return true;
  // An unquoted field cannot begin right after a quote: one that does is the
  // inside of a quoted field.
  return at[-1] == '"';
}

int first_invalid_utf8_line(std::string_view text, bool* nul) {
  if (nul) *nul = false;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80) { ++i; continue; }  // printable ASCII, most of any text
    if (size_t n = line_end_length(text, i)) { ++line; i += n; continue; }
    if (c == 0) {
      if (nul) *nul = true;
      return line;
    }
    if (c < 0x80) { ++i; continue; }
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return line;
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc >> 6) != 2) return line;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return line;
    i += len;
  }
  return 0;
}

namespace {

// Reads one record starting at `pos` and appends its fields to *cells (a
// quoted field with a doubled quote gets its value kept in *values); advances
// `pos` past its line end and `line` past every line it spans. False with an
// error on a bad quote.
template <class Cells>
bool read_record(std::string_view t, size_t* pos, int* line, Cells* cells,
                 std::vector<std::unique_ptr<std::string>>* values, int* error_line, std::string* error) {
  const size_t n = t.size();
  size_t i = *pos;
  for (;;) {
    if (i < n && t[i] == '"') {
      const int open_line = *line;
      const size_t begin = ++i;
      std::string* own = nullptr;  // the value, once a doubled quote makes it no slice of the text
      size_t piece = begin;        // the text from here on is not yet in *own
      for (;;) {
        if (i >= n) {
          *error_line = open_line;
          *error = "a quoted field is not closed";
          return false;
        }
        const char c = t[i];
        if (c == '"') {
          if (i + 1 < n && t[i + 1] == '"') {
            if (own == nullptr) {
              values->push_back(std::make_unique<std::string>());
              own = values->back().get();
            }
            own->append(t.data() + piece, i + 1 - piece);  // up to and with one quote
            i += 2;
            piece = i;
            continue;
          }
          break;
        }
        // A line end inside quotes is part of the value; CRLF counts once.
        if (c == '\n' || (c == '\r' && line_end_length(t, i) == 1)) ++*line;
        ++i;
      }
      if (own != nullptr) {
        own->append(t.data() + piece, i - piece);
        cells->push_back(std::string_view(*own));
      } else {
        cells->push_back(t.substr(begin, i - begin));
      }
      ++i;  // the closing quote
      if (i < n && t[i] != ',' && line_end_length(t, i) == 0) {
        *error_line = *line;
        *error = "unexpected text after a closing quote";
        return false;
      }
    } else {
      const size_t begin = i;
      for (; i < n; ++i) {
        const char c = t[i];
        if (c == ',' || c == '\n' || c == '\r') break;
        if (c == '"') {
          *error_line = *line;
          *error = "a quote inside an unquoted field";
          return false;
        }
      }
      cells->push_back(t.substr(begin, i - begin));
    }
    if (i < n && t[i] == ',') { ++i; continue; }
    if (size_t e = line_end_length(t, i)) { i += e; ++*line; }
    *pos = i;
    return true;
  }
}

// A fixed stretch of an array filled front to back; what would go past its
// end is only counted.
template <class T>
struct Stretch {
  T* data = nullptr;
  size_t capacity = 0;
  size_t filled = 0;
  void push_back(const T& v) {
    if (filled < capacity) data[filled] = v;
    ++filled;
  }
  size_t size() const { return filled; }
};

// The header record: its fields as texts of their own.
bool read_header(std::string_view t, size_t* pos, int* line, CsvTable* out, int* error_line, std::string* error) {
  std::vector<std::string_view> fields;
  if (!read_record(t, pos, line, &fields, &out->values, error_line, error)) return false;
  out->header.assign(fields.begin(), fields.end());
  return true;
}

void skip_blank_lines(std::string_view t, size_t* pos, int* line) {
  while (size_t n = line_end_length(t, *pos)) {
    *pos += n;
    ++*line;
  }
}

// Reads the records from `*pos` up to `end` (a record start or the text's
// end), numbering lines on from `*line`; stops on the first fault. A record
// that runs past `end` leaves *pos beyond it.
template <class Cells, class Lines>
bool read_rows(std::string_view t, size_t end, size_t width, size_t* pos, int* line, Cells* cells, Lines* row_lines, std::vector<std::unique_ptr<std::string>>* values, int* error_line,
               std::string* error) {
  for (;;) {
    skip_blank_lines(t, pos, line);
    if (*pos >= end) return true;
    const int start = *line;
    const size_t before = cells->size();
    if (!read_record(t, pos, line, cells, values, error_line, error)) return false;
    if (const size_t got = cells->size() - before; got != width) {
      *error_line = start;
      *error = "the line has " + std::to_string(got) + " fields where the header has " + std::to_string(width);
      return false;
    }
    row_lines->push_back(start);
  }
}

bool parse_serial(std::string_view text, CsvTable* out, int* error_line, std::string* error) {
  bool nul = false;
  if (int bad = first_invalid_utf8_line(text, &nul)) {
    *error_line = bad;
    *error = nul ? "the line holds a NUL byte (a binary file?)" : "the text is not valid UTF-8";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  int line = 1;
  skip_blank_lines(text, &pos, &line);
  if (pos >= text.size()) {
    *error_line = 1;
    *error = "the file has no header line";
    return false;
  }
  if (!read_header(text, &pos, &line, out, error_line, error)) return false;
  return read_rows(text, text.size(), out->header.size(), &pos, &line, &out->cells, &out->row_lines, &out->values,
                   error_line, error);
}

// The first record start at or after `from`, found from a quote state known
// to be outside quotes at `*scan`: the quotes up to `from` are counted (a
// doubled quote flips twice), then the first line end outside quotes ends
// the record, and blank lines after it go with it. text.size() when none.
// Exact for every text the serial reader accepts; on any other the chunks
// disagree with it and the caller falls back.
size_t next_record_start(std::string_view t, size_t from, size_t* scan, bool* in_quotes) {
  size_t p = *scan;
  while (p < from) {
    const void* q = std::memchr(t.data() + p, '"', from - p);
    if (!q) { p = from; break; }
    *in_quotes = !*in_quotes;
    p = static_cast<size_t>(static_cast<const char*>(q) - t.data()) + 1;
  }
  for (;;) {
    if (p >= t.size()) break;
    if (*in_quotes) {
      const void* q = std::memchr(t.data() + p, '"', t.size() - p);
      if (!q) { p = t.size(); break; }
      *in_quotes = false;
      p = static_cast<size_t>(static_cast<const char*>(q) - t.data()) + 1;
      continue;
    }
    if (t[p] == '"') { *in_quotes = true; ++p; continue; }
    if (line_end_length(t, p) == 0) { ++p; continue; }
    while (size_t n = line_end_length(t, p)) p += n;
    break;
  }
  *scan = p;
  return p;
}

// The records that start in [begin, end) of a text that is outside quotes
// at `begin`: the non-blank lines whose line end is outside quotes (a
// doubled quote flips the state twice). Exact for every text the serial
// reader accepts.
size_t count_records(std::string_view t, size_t begin, size_t end) {
  // Most chunks hold no quote and no CR: a record then starts at every byte
  // other than LF that begins a line, counted without a branch per byte.
  const std::string_view part = t.substr(begin, end - begin);
  if (std::memchr(part.data(), '"', part.size()) == nullptr && std::memchr(part.data(), '\r', part.size()) == nullptr) {
    size_t starts = part.empty() || part[0] == '\n' ? 0 : 1;
    for (size_t p = 1; p < part.size(); ++p)
      starts += static_cast<size_t>(static_cast<int>(part[p] != '\n') & static_cast<int>(part[p - 1] == '\n'));
    return starts;
  }
  size_t records = 0;
  bool in_quotes = false, line_start = true;
  for (size_t p = begin; p < end; ++p) {
    const char c = t[p];
    if (c == '"') in_quotes = !in_quotes;
    const bool line_end = !in_quotes && (c == '\n' || c == '\r');
    if (line_start && !line_end) ++records;
    line_start = line_end;
  }
  return records;
}

struct Chunk {
  size_t begin = 0, end = 0;
  size_t first_row = 0, rows = 0;  // where its rows go in the table, and how many it holds
  std::vector<std::unique_ptr<std::string>> values;
  int lines = 0;      // line ends the chunk holds
  bool clean = false;  // valid text, read without fault, ending at `end`, `rows` records
};

// Reads a chunk's records straight into their place in the table, its lines
// numbered from 0.
void read_chunk(std::string_view text, size_t width, Chunk* c, CsvTable* out) {
  if (first_invalid_utf8_line(text.substr(c->begin, c->end - c->begin)) != 0) return;
  size_t pos = c->begin;
  int line = 0, error_line = 0;
  std::string error;
  Stretch<CsvCell> cells{out->cells.data() + c->first_row * width, c->rows * width, 0};
  Stretch<int> lines{out->row_lines.data() + c->first_row, c->rows, 0};
  c->clean = read_rows(text, c->end, width, &pos, &line, &cells, &lines, &c->values, &error_line, &error) &&
             pos == c->end && lines.size() == c->rows;
  c->lines = line;
}

}  // namespace

bool parse_csv_in_chunks(std::string_view text, CsvTable* out, const CsvSplit& split) {
  *out = CsvTable{};
  if (split.min_chunk_bytes == 0) return false;
  const size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const std::string_view body = text.substr(bom);
  size_t pos = 0;
  int line = 1;
  skip_blank_lines(body, &pos, &line);
  int error_line = 0;
  std::string error;
  if (pos >= body.size() || !read_header(body, &pos, &line, out, &error_line, &error)) return false;
  if (first_invalid_utf8_line(text.substr(0, bom + pos)) != 0) return false;
  const size_t rest = body.size() - pos;
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(split.threads, 1)), rest / split.min_chunk_bytes);
  if (n < 1) return false;
  std::vector<Chunk> chunks;
  size_t scan = pos;
  bool in_quotes = false;
  size_t begin = pos;
  for (size_t k = 1; k <= n && begin < body.size(); ++k) {
    const size_t end = k == n ? body.size() : next_record_start(body, pos + rest / n * k, &scan, &in_quotes);
    if (end <= begin) continue;
    chunks.push_back(Chunk{});
    chunks.back().begin = begin;
    chunks.back().end = end;
    begin = end;
  }
  // The records of each chunk are counted first, so that every chunk reads
  // into its own part of the table's arrays, made here once.
  run_side_by_side(chunks.size(), [&](size_t k) { chunks[k].rows = count_records(body, chunks[k].begin, chunks[k].end); });
  size_t total = 0;
  for (Chunk& c : chunks) {
    c.first_row = total;
    total += c.rows;
  }
  const size_t width = out->header.size();
  out->cells.resize(total * width);
  out->row_lines.resize(total);
  run_side_by_side(chunks.size(), [&](size_t k) { read_chunk(body, width, &chunks[k], out); });
  for (const Chunk& c : chunks)
    if (!c.clean) return false;
  // Line numbers from the chunks' own counts of line ends.
  std::vector<int> first_line(chunks.size(), line);
  for (size_t k = 1; k < chunks.size(); ++k) first_line[k] = first_line[k - 1] + chunks[k - 1].lines;
  run_side_by_side(chunks.size(), [&](size_t k) {
    for (size_t r = chunks[k].first_row, e = r + chunks[k].rows; r < e; ++r) out->row_lines[r] += first_line[k];
  });
  for (Chunk& c : chunks)
    for (auto& v : c.values) out->values.push_back(std::move(v));
  return true;
}

bool parse_csv(std::string_view text, CsvTable* out, int* error_line, std::string* error, const CsvSplit& split) {
  *out = CsvTable{};
  if (parse_csv_in_chunks(text, out, split)) return true;
  *out = CsvTable{};
  return parse_serial(text, out, error_line, error);
}

}  // namespace halvex
