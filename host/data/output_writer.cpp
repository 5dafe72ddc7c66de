// Table 205: output data-set writers. Columns are declared from column
// descriptors or variable information, rows are written from the callers'
// cells into a temporary file next to the destination, and the file is
// renamed into place (then its sidecar) only when the data set is closed
// with commit, so a failed step never leaves a partial data set behind.
// A FIFO or a device is never replaced: the rows wait in an anonymous
// temporary file and are written through to it at the commit, without a
// sidecar (nothing could read the two back together).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/core/log.h"
#include "host/core/run_files.h"
#include "host/core/temp_files.h"
#include "host/data/csv_reader.h"
#include "host/data/data_services.h"
#include "host/data/data_set.h"
#include "host/data/meta_sidecar.h"
#include "host/data/missing_values.h"

struct HostDataSetWriter {
  struct Col {
    std::string name;       // column name
    uint8_t type;           // HOST_VAR_NUMERIC or HOST_VAR_CHARACTER
    int length;             // bytes of a value
    std::string label;      // label
    std::string format;     // format text, or ""
    const void* cell;       // caller's cell (null for a copied variable)
    int cell_length;        // bytes of the cell
    HostDataSet* source;    // input data set of a copied variable, or null
    int source_number;      // its variable number
    std::vector<std::pair<int64_t, char>> special;  // (row from 1, character) of special missing values
  };
  HostDataSet* ds = nullptr;   // the output data set
  std::vector<Col> cols;       // declared columns
  int planned = 0;             // column count given at creation
  bool ended = false;          // columns_end was called
  FILE* file = nullptr;        // the temporary file
  std::string temp_path;       // its name ("" for an anonymous one)
  bool through = false;        // the destination is a FIFO or a device, written through at the commit
  halvex::TempFileSlot temp_slot;  // removes it when a signal ends the run
  int64_t rows = 0;            // rows written
  bool failed = false;         // a write failed
  int write_errno = 0;         // the system's reason for the first failed write, or 0
  std::string line;            // the row being written (its room kept from row to row)
};

namespace halvex {

namespace {

bool valid_name(const std::string& n) {
  if (n.empty() || n.size() > HOST_NAME_MAX_BYTES) return false;
  if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string format_text_of(const HostVarInfo& vi) {
  if (vi.format_name_length == 0) return "";
  std::string n(vi.format_name, static_cast<size_t>(vi.format_name_length));
  if (n == "F") n.clear();
  if (vi.format_width > 0) n += std::to_string(vi.format_width);
  n += ".";
  if (vi.format_decimals > 0) n += std::to_string(vi.format_decimals);
  return n;
}

int add(HostDataSetWriter* w, HostDataSetWriter::Col col) {
  if (w->ended || !valid_name(col.name)) return 1;
  for (const auto& c : w->cols)
    if (same_name(c.name, col.name)) return 2;
  if (col.type != HOST_VAR_NUMERIC && col.type != HOST_VAR_CHARACTER) return 1;
  if (col.type == HOST_VAR_NUMERIC) col.length = 8;
  if (col.length < 1 || col.length > 32767) return 1;
  if (!col.format.empty()) {
    numfmt::FormatRule f;
    if (numfmt::parse_format(col.format, &f) != numfmt::kOk ||
        (f.kind == numfmt::Kind::Char) != (col.type == HOST_VAR_CHARACTER))
      col.format.clear();  // a format the data layer cannot read back is not kept
  }
  w->cols.push_back(std::move(col));
  return 0;
}

int writer_create(HostDataSet* ds, int columns, int, HostDataSetWriter** writer) {
  if (writer == nullptr) return 1;
  *writer = nullptr;
  if (ds == nullptr || !ds->output || ds->writer != nullptr || columns < 0) return 1;
  auto* w = new (std::nothrow) HostDataSetWriter();
  if (w == nullptr) return 2;
  w->ds = ds;
  w->planned = columns;
  ds->writer = w;
  *writer = w;
  return 0;
}

void column_desc_init(HostColumnDesc* d) {
  if (d == nullptr) return;
  *d = HostColumnDesc{};
  d->tag = HOST_RECORD_COLUMN_DESC;
  d->type = HOST_VAR_NUMERIC;
  d->length = 8;
}

int writer_add_column(HostDataSetWriter* w, const void* desc, int, void* cell, int length, int, int) {
  if (w == nullptr || desc == nullptr || cell == nullptr || length <= 0) return 1;
  HostDataSetWriter::Col col{};
  uint32_t tag;
  std::memcpy(&tag, desc, sizeof tag);
  if (tag == HOST_RECORD_VAR_INFO) {
    const auto* vi = static_cast<const HostVarInfo*>(desc);
    col.name.assign(vi->name, static_cast<size_t>(vi->name_length));
    col.type = vi->type;
    col.length = vi->length;
    col.label.assign(vi->label, static_cast<size_t>(vi->label_length));
    col.format = format_text_of(*vi);
  } else if (tag == HOST_RECORD_COLUMN_DESC) {
    const auto* d = static_cast<const HostColumnDesc*>(desc);
    if (d->name == nullptr || d->name_length <= 0) return 1;
    col.name.assign(d->name, static_cast<size_t>(d->name_length));
    col.type = static_cast<uint8_t>(d->type);
    col.length = d->length;
    if (d->label && d->label_length > 0) col.label.assign(d->label, static_cast<size_t>(d->label_length));
    while (!col.label.empty() && col.label.back() == ' ') col.label.pop_back();
    if (d->format && d->format_length > 0) col.format.assign(d->format, static_cast<size_t>(d->format_length));
  } else {
    return 1;
  }
  if (col.type == HOST_VAR_NUMERIC && length < 8) return 1;
  col.cell = cell;
  col.cell_length = col.type == HOST_VAR_NUMERIC ? 8 : (length < col.length ? length : col.length);
  return add(w, std::move(col));
}

int writer_copy_vars(HostDataSetWriter* w, HostDataSet* input, const int* numbers, int count, int) {
  if (w == nullptr || input == nullptr || input->output) return 1;
  std::vector<int> list;
  if (numbers == nullptr) {
    for (size_t k = 0; k < input->columns.size(); ++k) list.push_back(static_cast<int>(k + 1));
  } else {
    for (int i = 0; i < count; ++i) list.push_back(numbers[i] < 0 ? -numbers[i] : numbers[i]);
  }
  for (int n : list) {
    Column* c = data_set_column(input, n);
    if (c == nullptr) return 1;
    HostDataSetWriter::Col col{};
    col.name = c->info.name;
    col.type = c->info.type;
    col.length = c->info.length;
    col.label.assign(c->info.label, static_cast<size_t>(c->info.label_length));
    col.format = format_text_of(c->info);
    col.source = input;
    col.source_number = n;
    if (int rc = add(w, std::move(col))) return rc;
  }
  return 0;
}

// A character value for a CSV field: quoted when it holds a separator, a
// quote, a line end or leading blanks, or is the text NA (unquoted, a
// missing value when read back).
void put_text(std::string* line, std::string_view s) {
  bool quote = !s.empty() && (s.front() == ' ' || s.find_first_of(",\"\r\n") != std::string_view::npos || s == "NA");
  if (!quote) {
    line->append(s);
    return;
  }
  line->push_back('"');
  for (char c : s) {
    if (c == '"') line->push_back('"');
    line->push_back(c);
  }
  line->push_back('"');
}

// A numeric value for a CSV field that any tool reads as a number: every
// missing value is an empty field; the character of a special one is
// returned in *special (0 for none) for the sidecar to keep.
void put_number(std::string* line, double v, char* special) {
  *special = 0;
  if (is_missing_value(v)) {
    char c = missing_char(v);
    if (c != '.') *special = c;
    return;
  }
  if (std::isnan(v) || std::isinf(v)) return;  // not a host value: written as missing
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  line->append(buf, r.ptr);
}

// Drops an incomplete UTF-8 sequence that a fixed-length cell cut off.
std::string_view whole_utf8(std::string_view s) {
  size_t n = s.size();
  size_t back = 0;
  while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back < n) {
    unsigned char lead = static_cast<unsigned char>(s[n - 1 - back]);
    size_t need = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (back + 1 < need) return s.substr(0, n - 1 - back);
  }
  return s;
}

// Appends the text of column c's cell to *out (nothing for a missing value).
void put_cell(std::string* out, const HostDataSetWriter::Col& c, char* special) {
  *special = 0;
  if (c.source != nullptr) {
    Column* src = data_set_column(c.source, c.source_number);
    int64_t row = data_set_group_row(c.source);
    if (src == nullptr || row < 0 || row >= c.source->rows) return;  // missing either way
    if (c.type == HOST_VAR_NUMERIC) put_number(out, src->numbers[row], special);
    else put_text(out, src->texts[row]);
    return;
  }
  if (c.type == HOST_VAR_NUMERIC) {
    double v;
    std::memcpy(&v, c.cell, 8);
    put_number(out, v, special);
    return;
  }
  std::string_view s(static_cast<const char*>(c.cell), static_cast<size_t>(c.cell_length));
  size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  put_text(out, whole_utf8(s));
}

int write_header(HostDataSetWriter* w) {
  std::string header;
  for (size_t k = 0; k < w->cols.size(); ++k) {
    if (k) header.push_back(',');
    header += w->cols[k].name;
  }
  header.push_back('\n');
  if (std::fputs(header.c_str(), w->file) < 0) {
    w->failed = true;
    w->write_errno = errno;
  }
  w->ended = true;
  return w->failed ? 3 : 0;
}

int writer_columns_end(HostDataSetWriter* w) {
  if (w == nullptr || w->ended) return 1;
  if (w->cols.empty()) return 1;
  struct stat st {};
  w->through = stat(w->ds->path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  if (w->through) {
    w->file = std::tmpfile();
    if (w->file == nullptr) {
      w->failed = true;
      data_set_report(w->ds, "The data set " + w->ds->display_name + " cannot be created (a temporary file for " +
                                 w->ds->path + ": " + std::strerror(errno) + ").");
      return 3;
    }
    return write_header(w);
  }
  std::string tmpl = w->ds->path + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    w->failed = true;
    data_set_report(w->ds, "The data set " + w->ds->display_name + " cannot be created (" + w->ds->path + ": " +
                               std::strerror(errno) + ").");
    return 3;
  }
  w->temp_path = name.data();
  w->temp_slot = TempFileSlot(w->temp_path);
  // mkstemp makes the file private; the data set gets the ordinary
  // permissions of a new file (0666 less the process's umask).
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  w->file = fdopen(fd, "w");
  if (w->file == nullptr) {
    close(fd);
    std::remove(w->temp_path.c_str());
    w->failed = true;
    return 3;
  }
  return write_header(w);
}

int t205_s19(HostDataSet* ds, int) { return ds != nullptr && ds->output ? 0 : 1; }

int write_row(HostDataSetWriter* w, int) {
  if (w == nullptr || !w->ended || w->file == nullptr) return 1;
  if (w->failed) return 3;
  // The cells go straight into the writer's line: a row costs no
  // allocation once the line has grown to the longest row.
  std::string& line = w->line;
  line.clear();
  for (size_t k = 0; k < w->cols.size(); ++k) {
    if (k) line.push_back(',');
    char special = 0;
    put_cell(&line, w->cols[k], &special);
    if (special) w->cols[k].special.push_back({w->rows + 1, special});
  }
  if (line.empty()) line = "\"\"";  // one empty cell; an empty line would be skipped as blank
  line.push_back('\n');
  if (std::fwrite(line.data(), 1, line.size(), w->file) != line.size()) {
    w->failed = true;
    w->write_errno = errno;
    return 3;
  }
  ++w->rows;
  return 0;
}

const DataSetAuxServices kDataSetAuxServices = {
    sizeof(DataSetAuxServices), writer_create, column_desc_init, writer_add_column,
    writer_columns_end,         t205_s19,      write_row,        writer_copy_vars};

// Writes a whole file; on failure *err holds the system's reason.
bool write_whole(const std::string& path, const std::string& text, int* err) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    *err = errno;
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  if (!ok) *err = errno;
  if (std::fclose(f) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  return ok;
}

std::string reason(int err) { return err != 0 ? std::strerror(err) : "the reason is not known"; }

bool write_fd_all(int fd, const char* data, size_t size, int* err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the finished rows from the anonymous file to a FIFO or a device.
bool copy_through(FILE* rows, const std::string& path, int* err) {
  if (std::fseek(rows, 0, SEEK_SET) != 0) {
    *err = errno;
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  bool ok = true;
  char piece[1 << 16];
  for (size_t n; ok && (n = std::fread(piece, 1, sizeof piece, rows)) > 0;) ok = write_fd_all(fd, piece, n, err);
  if (ok && std::ferror(rows)) {
    *err = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  return ok;
}

// Puts the finished CSV file in place, then its sidecar: a CSV file that
// cannot be placed leaves the old data set whole, sidecar and all, and so
// does a folder standing at the sidecar's name (*why names it). Should the
// sidecar alone fail, the old one is removed, since it would describe
// columns that are no longer there; a folder is never removed.
bool commit_files(const HostDataSetWriter& w, const HostDataSet& ds, int* err, std::string* why) {
  DataSetMeta meta;
  for (const auto& c : w.cols)
    meta.columns.push_back({c.name, c.type == HOST_VAR_NUMERIC ? "num" : "char", c.length, c.label, c.format, c.special});
  const std::string side = data_set_sidecar(&ds), side_tmp = w.temp_path + ".meta";
  struct stat st {};
  if (lstat(side.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *err = EISDIR;
    *why = "its sidecar " + side + " is a folder";
    return false;
  }
  TempFileSlot side_slot(side_tmp);
  bool ok = write_whole(side_tmp, write_meta(meta), err);
  if (ok && std::rename(w.temp_path.c_str(), ds.path.c_str()) != 0) {
    ok = false;
    *err = errno;
  }
  if (ok && std::rename(side_tmp.c_str(), side.c_str()) != 0) {
    ok = false;
    *err = errno;
    *why = "its sidecar " + side + " could not be placed (" + reason(*err) + "); the old one was removed";
    unlink(side.c_str());
  }
  if (!ok) unlink(side_tmp.c_str());
  // A data set of the run from now on: no named output may replace it, and
  // a later output may, since the run wrote it.
  if (ok) {
    run_file_keep(ds.path);
    run_file_keep(side);
    run_output_written(ds.path);
    run_output_written(side);
  }
  return ok;
}

}  // namespace

int writer_finish(HostDataSet* ds, bool commit, std::string* error) {
  HostDataSetWriter* w = ds->writer;
  if (w == nullptr) return 0;
  ds->writer = nullptr;
  int rc = 0;
  bool ok = commit && w->ended && !w->failed && w->file != nullptr;
  int err = w->write_errno;
  bool not_placed = false;  // the rows are whole but could not be put where the data set goes
  if (w->file != nullptr) {
    if (ok && !(std::fflush(w->file) == 0 && (w->through || fsync(fileno(w->file)) == 0))) {
      ok = false;
      err = errno;
    }
    if (ok && w->through && !copy_through(w->file, ds->path, &err)) ok = false, not_placed = true;
    if (std::fclose(w->file) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  std::string why;
  if (ok && !w->through && !commit_files(*w, *ds, &err, &why)) ok = false, not_placed = true;
  if (ok) {
    log_line(LOG_NOTE, one_line("The data set " + ds->display_name + " has " + std::to_string(w->rows) +
                                (w->rows == 1 ? " observation and " : " observations and ") +
                                std::to_string(w->cols.size()) + (w->cols.size() == 1 ? " variable" : " variables") +
                                "; it was written to " + ds->path + ".")
                           .c_str());
  } else if (not_placed) {
    rc = 3;
    if (error)
      *error = "The data set " + ds->display_name + " could not be written to " + ds->path + ": " +
               (why.empty() ? reason(err) : why) + ".";
  } else if (commit && w->ended) {
    rc = 3;
    if (error)
      *error = "The data set " + ds->display_name + " was not written: a write to its temporary file failed (" +
               reason(err) + ").";
  }
  if (!w->temp_path.empty()) std::remove(w->temp_path.c_str());
  delete w;
  return rc;
}

std::string writer_failure_reason(const HostDataSet* ds) {
  const HostDataSetWriter* w = ds != nullptr ? ds->writer : nullptr;
  return w != nullptr && w->failed && w->write_errno != 0 ? std::strerror(w->write_errno) : "";
}

const DataSetAuxServices* dataset_aux_services() { return &kDataSetAuxServices; }

}  // namespace halvex
