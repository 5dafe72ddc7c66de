// Building a data set from its CSV text and sidecar: column types, missing
// values, lengths, labels and formats; the error report of the data layer.
#include "host/data/data_set.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "host/core/log.h"
#include "host/data/csv_reader.h"
#include "host/data/meta_sidecar.h"
#include "host/data/missing_values.h"
#include "host/data/number_cell.h"
#include "host/data/side_by_side.h"

HostDataSet::~HostDataSet() {
  for (HostRowReader* r : row_readers) delete r;
}

namespace halvex {

namespace {

inline constexpr int kMaxCharLength = 32767;  // longest character value
inline constexpr int kDefaultNumericWidth = 12;  // BEST12. when no format is attached
inline constexpr size_t kMinTypingRows = 32768;  // rows of a piece of column typing
inline constexpr size_t kNoRow = static_cast<size_t>(-1);

using Numbers = decltype(Column::numbers);

std::string_view trim_view(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool valid_name(const std::string& n) {
  if (n.empty() || n.size() > HOST_NAME_MAX_BYTES) return false;
  if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Puts back the special missing values that the sidecar keeps for the empty
// cells of column k. A listed cell that is not empty, or an observation the
// file does not have, means the sidecar is not this file's: refused, since
// its values would land on the wrong rows.
bool restore_special_missing(const ColumnMeta& m, bool numeric, const CsvTable& t, size_t k,
                             const std::string& file, const std::string& sidecar_file, Numbers* nums,
                             std::string* error) {
  const std::string stale = "; the sidecar does not match " + file + " (remove it, or restore the file)";
  if (!numeric) {
    *error = sidecar_file + ": the character column " + t.header[k] + " cannot hold special missing values.";
    return false;
  }
  for (const auto& [row, ch] : m.special_missing) {
    if (row > static_cast<int64_t>(t.row_count())) {
      *error = sidecar_file + ": observation " + std::to_string(row) + " of " + t.header[k] +
               " is not in the data" + stale + ".";
      return false;
    }
    double& v = (*nums)[static_cast<size_t>(row - 1)];
    if (!is_missing_value(v) || missing_char(v) != '.') {
      *error = sidecar_file + ": " + file + ", line " + std::to_string(t.row_lines[static_cast<size_t>(row - 1)]) +
               " holds \"" + shown(trim(t.cell(static_cast<size_t>(row - 1), k))) + "\" in " + t.header[k] +
               " where the missing value ." + std::string(1, ch) + " was written" + stale + ".";
      return false;
    }
    v = missing_value(ch);
  }
  return true;
}

void set_text(char* dst, int16_t* len, const std::string& s, size_t cap) {
  size_t n = s.size() < cap ? s.size() : cap;
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
  *len = static_cast<int16_t>(n);
}

}  // namespace

void data_set_report(HostDataSet* ds, const std::string& text) {
  if (ds) ds->failed = true;
  log_line(LOG_ERROR, one_line(text).c_str());
}

namespace {

bool build_from_text(HostDataSet* ds, const std::string& file, std::string_view csv,
                     const std::string* sidecar, const std::string& sidecar_file, std::string* error, int threads) {
  CsvTable t;
  int line = 0;
  std::string what;
  CsvSplit split;
  split.threads = threads;
  if (const int at = semicolon_header_line(csv)) {
    *error = file + ", line " + std::to_string(at) +
             ": the header holds ';' and no comma: the file looks separated by semicolons (as R's write.csv2 "
             "writes it); write it with commas (in R: write.csv(d, \"file.csv\", row.names = FALSE), not "
             "write.csv2).";
    return false;
  }
  if (!parse_csv(csv, &t, &line, &what, split)) {
    *error = file + ", line " + std::to_string(line) + ": " + what + ".";
    return false;
  }
  auto fault = [&](int at, const std::string& w) {
    *error = file + ", line " + std::to_string(at) + ": " + w + ".";
    return false;
  };
  // Header: valid, unique (case-insensitive) variable names.
  std::unordered_map<std::string, size_t> by_name;
  for (size_t k = 0; k < t.header.size(); ++k) {
    std::string n = trim(t.header[k]);
    // R's write.csv puts its row names in a first column without a name.
    if (n.empty() && k == 0 && t.header.size() > 1)
      return fault(1, "the first column has no name (as R's write.csv writes row names; write the file with "
                      "row.names = FALSE, or name the column)");
    if (!valid_name(n))
      return fault(1, "\"" + shown(n) + "\" is not a valid variable name (letters, digits and '_', at most 32)");
    if (!by_name.emplace(upper(n), k).second) return fault(1, "the variable name \"" + shown(n) + "\" appears twice");
    t.header[k] = n;
  }
  DataSetMeta meta;
  std::vector<const ColumnMeta*> cmeta(t.header.size(), nullptr);
  if (sidecar) {
    std::string e;
    if (!parse_meta(*sidecar, &meta, &e)) {
      *error = sidecar_file + ", " + e + ".";
      return false;
    }
    for (const ColumnMeta& c : meta.columns) {
      auto it = by_name.find(upper(c.name));
      if (it == by_name.end()) {
        *error = sidecar_file + ": the column \"" + c.name + "\" is not in " + file + ".";
        return false;
      }
      cmeta[it->second] = &c;
    }
    ds->label = meta.label;
  }
  const size_t rows = t.row_count();
  ds->rows = static_cast<int64_t>(rows);
  // A large file's columns are typed in pieces of rows side by side; what
  // a piece finds is put together in row order, so the types, the values
  // and the first fault named are those of a reading row by row.
  const size_t pieces = std::clamp<size_t>(rows / kMinTypingRows, 1, static_cast<size_t>(std::max(threads, 1)));
  for (size_t k = 0; k < t.header.size(); ++k) {
    auto col = std::make_unique<Column>();
    const ColumnMeta* m = cmeta[k];
    // Type: numeric when every cell that is not a missing value is a number.
    bool numeric = true;
    if (m && m->type == "char") numeric = false;
    // Every cell of a column that stays numeric writes its value, side by
    // side; the values of a column that turns out character are not read.
    Numbers nums(numeric ? rows : 0);
    if (numeric) {
      struct Scan {
        size_t first_bad = kNoRow;   // the piece's first cell that is neither a number nor missing
        bool number_before = false;  // a number before it (anywhere in the piece when there is none)
        bool number_after = false;   // a number after it
      };
      std::vector<Scan> scans(pieces);
      run_side_by_side(pieces, [&](size_t q) {
        // Kept on the piece's own thread and stored once: the pieces' records
        // share cache lines, and a store per row would bounce them.
        Scan sc;
        for (size_t r = piece_start(rows, pieces, q), e = piece_start(rows, pieces, q + 1); r < e; ++r) {
          const NumberCell got = read_number_cell(trim_view(t.cell(r, k)), &nums[r]);
          if (got == NumberCell::kNumber) {
            (sc.first_bad == kNoRow ? sc.number_before : sc.number_after) = true;
            if (sc.number_after) break;
          } else if (got != NumberCell::kMissing && sc.first_bad == kNoRow) {
            sc.first_bad = r;
          }
        }
        scans[q] = sc;
      });
      bool some_number = false;
      for (size_t q = 0; q < pieces && numeric; ++q) {
        some_number = some_number || scans[q].number_before;
        if (scans[q].first_bad == kNoRow) continue;
        const size_t r = scans[q].first_bad;
        const std::string_view cell = trim_view(t.cell(r, k));
        const NumberCell got = read_number_cell(cell, &nums[r]);
        if (got == NumberCell::kOutOfRange)
          return fault(t.row_lines[r], "the number \"" + shown(cell) + "\" is out of range");
        if (m && m->type == "num")
          return fault(t.row_lines[r], "\"" + shown(cell) + "\" in the numeric column " + t.header[k] + " is not a number");
        // A column of numbers with a stray text is most likely a typing
        // slip; say where it is, since the column is now character.
        some_number = some_number || scans[q].number_after;
        for (size_t later = q + 1; later < pieces && !some_number; ++later)
          some_number = scans[later].number_before || scans[later].number_after;
        if (some_number)
          log_line(LOG_NOTE, one_line("The variable " + t.header[k] + " of " + file + " is read as character: line " +
                                      std::to_string(t.row_lines[r]) + " holds \"" + shown(cell) +
                                      "\", which is not a number.").c_str());
        numeric = false;
      }
    }
    HostVarInfo& vi = col->info;
    vi.tag = HOST_RECORD_VAR_INFO;
    vi.number = static_cast<int32_t>(k + 1);
    set_text(vi.name, &vi.name_length, t.header[k], HOST_NAME_MAX_BYTES);
    if (m) set_text(vi.label, &vi.label_length, m->label, HOST_LABEL_MAX_BYTES);
    if (m && !m->special_missing.empty() &&
        !restore_special_missing(*m, numeric, t, k, file, sidecar_file, &nums, error))
      return false;
    if (numeric) {
      vi.type = HOST_VAR_NUMERIC;
      vi.length = 8;
      col->numbers = std::move(nums);
    } else {
      vi.type = HOST_VAR_CHARACTER;
      Numbers().swap(nums);
      const size_t most = m && m->length > 0 ? std::min<size_t>(static_cast<size_t>(m->length), kMaxCharLength)
                                             : size_t{kMaxCharLength};
      struct Texts {
        size_t first_bad = kNoRow;  // the piece's first value that is too long
        size_t longest = 1;         // the longest value before it
        size_t bytes = 0;           // the bytes of the values before it
      };
      std::vector<Texts> found(pieces);
      auto value = [&](size_t r) {
        std::string_view v = t.cell(r, k);
        // R writes a missing text as NA, unquoted, and the text "NA" quoted.
        if (trim_view(v) == "NA" && !cell_was_quoted(csv, v)) return std::string_view();
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);  // values are blank-padded
        return v;
      };
      // The values' lengths first, then each piece copies its values to
      // their place in the column's one block.
      run_side_by_side(pieces, [&](size_t q) {
        Texts f;  // on the piece's own thread, as Scan above
        for (size_t r = piece_start(rows, pieces, q), e = piece_start(rows, pieces, q + 1); r < e; ++r) {
          const size_t n = value(r).size();
          if (n > most) {
            f.first_bad = r;
            break;
          }
          f.longest = std::max(f.longest, n);
          f.bytes += n;
        }
        found[q] = f;
      });
      size_t longest = 1, bytes = 0;
      std::vector<size_t> first_byte(pieces);
      for (size_t q = 0; q < pieces; ++q) {
        const Texts& f = found[q];
        longest = std::max(longest, f.longest);
        first_byte[q] = bytes;
        bytes += f.bytes;
        if (f.first_bad == kNoRow) continue;
        const size_t r = f.first_bad;
        if (value(r).size() > kMaxCharLength)
          return fault(t.row_lines[r], "a value is longer than 32767 bytes");
        return fault(t.row_lines[r], "the value of " + t.header[k] + " is longer than its length " +
                                         std::to_string(m->length));
      }
      col->texts.resize(rows, bytes);
      run_side_by_side(pieces, [&](size_t q) {
        char* out = col->texts.bytes();
        size_t* ends = col->texts.ends();
        size_t at = first_byte[q];
        for (size_t r = piece_start(rows, pieces, q), e = piece_start(rows, pieces, q + 1); r < e; ++r) {
          const std::string_view v = value(r);
          if (!v.empty()) std::memcpy(out + at, v.data(), v.size());
          ends[r] = at += v.size();
        }
      });
      vi.length = m && m->length > 0 ? m->length : static_cast<int32_t>(longest);
    }
    // Format: the sidecar's, else BEST12. or $length. (not "attached").
    if (m && !m->format.empty()) {
      numfmt::FormatRule f;
      if (numfmt::parse_format(m->format, &f) != numfmt::kOk)
        return fault(1, "the format \"" + shown(m->format) + "\" of " + t.header[k] + " is not known");
      if ((f.kind == numfmt::Kind::Char) != (vi.type == HOST_VAR_CHARACTER))
        return fault(1, "the format \"" + shown(m->format) + "\" does not suit the type of " + t.header[k]);
      if (f.kind == numfmt::Kind::Char && !f.width_given) f.width = vi.length;
      col->format = f;
      std::string fname = m->format.substr(0, m->format.find_first_of("0123456789."));
      set_text(vi.format_name, &vi.format_name_length, upper(fname.empty() ? "F" : fname), HOST_NAME_MAX_BYTES);
      vi.format_width = static_cast<int16_t>(f.width_given ? f.width : 0);
      vi.format_decimals = static_cast<int16_t>(f.decimals);
      vi.default_width = f.width;
      vi.display_width = f.width;
    } else {
      if (vi.type == HOST_VAR_NUMERIC) {
        numfmt::rule_from_parts("BEST", kDefaultNumericWidth, 0, &col->format);
        vi.default_width = kDefaultNumericWidth;
      } else {
        numfmt::rule_from_parts("$", vi.length, 0, &col->format);
        vi.default_width = vi.length;
      }
      vi.display_width = 0;
    }
    ds->columns.push_back(std::move(col));
  }
  ds->row_lines = std::move(t.row_lines);
  ds->declared.assign(ds->columns.size(), 0);
  return true;
}

}  // namespace

bool data_set_from_text(HostDataSet* ds, const std::string& file, std::string_view csv,
                        const std::string* sidecar, const std::string& sidecar_file, std::string* error,
                        int threads) {
  if (build_from_text(ds, file, csv, sidecar, sidecar_file, error, threads)) return true;
  *error = one_line(*error);
  return false;
}

std::string formatted_cell(const Column& c, int64_t row, int width) {
  std::string out;
  if (c.info.type == HOST_VAR_NUMERIC) {
    int w = c.format.width;
    if (width > 0 && width < w) w = width;  // narrower buffer: fewer digits rather than a cut
    numfmt::format_number(c.format, c.numbers[row], w, -1, &out);
  } else {
    numfmt::format_text(c.format, c.texts[row], c.format.width, &out);
  }
  return out;
}

}  // namespace halvex
