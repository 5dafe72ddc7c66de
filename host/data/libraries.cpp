// Libraries and data-set names: the WORK folder, libname assignments, and
// turning "member", "lib.member" or a quoted path into a file. Opening,
// declaring and closing data sets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/core/run_files.h"
#include "host/core/session.h"
#include "host/data/data_set.h"
#include "host/data/side_by_side.h"

namespace halvex {

namespace {

std::mutex g_lib_mutex;
std::string g_work_dir = ".";
std::string g_path_folder = ".";  // base of relative quoted paths
std::map<std::string, std::string> g_libraries;  // upper-case libref -> folder

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool is_folder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool valid_member(const std::string& n, size_t longest) {
  if (n.empty() || n.size() > longest) return false;
  if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Straight into the text, sized from the file's length where it has one
  // (a large data file then costs one read and no copies).
  std::string text;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in) {  // no length (a pipe): read from where it stands
    in.clear();
  } else if (length > 0) {
    text.resize(static_cast<size_t>(length));
  }
  if (!text.empty()) {
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
  }
  // Whatever follows: all of a text without a length, or what a file grew by.
  char piece[1 << 16];
  while (in) {
    in.read(piece, sizeof piece);
    text.append(piece, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return false;
  *out = std::move(text);
  return true;
}

// The text of a data file. A large one is read by up to `threads` threads
// side by side, each its stretch of the file straight into one block that is
// never zeroed first; a small one, or one that changes while it is read,
// as read_file reads it.
class FileText {
 public:
  std::string_view view() const { return bytes_ ? std::string_view(bytes_.get(), size_) : std::string_view(text_); }
  // False with errno set when the file cannot be read.
  bool read(const std::string& path, int threads);

 private:
  static constexpr size_t kMinPieceBytes = size_t{1} << 20;
  std::string text_;
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

bool FileText::read(const std::string& path, int threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || threads < 2 ||
      static_cast<size_t>(st.st_size) < 2 * kMinPieceBytes) {
    if (fd >= 0) ::close(fd);
    return read_file(path, &text_);
  }
  const auto size = static_cast<size_t>(st.st_size);
  bytes_ = std::make_unique_for_overwrite<char[]>(size);
  const size_t pieces = std::min<size_t>(static_cast<size_t>(threads), size / kMinPieceBytes);
  std::vector<int> failed(pieces, 0);  // errno of a failed read, per piece
  std::vector<char> cut(pieces, 0);    // the file ended before the piece did
  run_side_by_side(pieces, [&](size_t q) {
    for (size_t at = piece_start(size, pieces, q), end = piece_start(size, pieces, q + 1); at < end;) {
      const ssize_t got = ::pread(fd, bytes_.get() + at, end - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed[q] = errno;
        return;
      }
      if (got == 0) {
        cut[q] = 1;
        return;
      }
      at += static_cast<size_t>(got);
    }
  });
  char past_end;
  ssize_t more;
  while ((more = ::pread(fd, &past_end, 1, static_cast<off_t>(size))) < 0 && errno == EINTR) {
  }
  ::close(fd);
  for (const int why : failed) {
    if (why == 0) continue;
    bytes_.reset();
    errno = why;
    return false;
  }
  // Shorter or longer than it was a moment ago: read it again as a whole.
  if (more != 0 || std::find(cut.begin(), cut.end(), 1) != cut.end()) {
    bytes_.reset();
    return read_file(path, &text_);
  }
  size_ = size;
  return true;
}

struct Resolved {
  std::string display;  // "WORK.MEMBER" or the path
  std::string folder;   // folder of the file
  std::string member;   // member name as typed (empty for a path)
  std::string path;     // CSV file
};

// Turns a data-set name into a file. For an input, a member's file is
// "member.csv" as typed, else in lower case.
bool resolve(const char* raw, bool input, Resolved* r, std::string* error) {
  std::string name = raw ? raw : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.size() >= 2 && (name[0] == '\'' || name[0] == '"') && name.back() == name[0]) {
    r->path = name.substr(1, name.size() - 2);
    if (r->path.empty()) { *error = "The data-set path is empty."; return false; }
    r->display = r->path;
    if (r->path[0] != '/') {
      std::lock_guard<std::mutex> lock(g_lib_mutex);
      if (g_path_folder != ".") r->path = g_path_folder + "/" + r->path;
    }
    const size_t slash = r->path.find_last_of('/');
    r->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : r->path.substr(0, slash);
    return true;
  }
  std::string lib = "WORK", member = name;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    lib = name.substr(0, dot);
    member = name.substr(dot + 1);
    if (!valid_member(lib, 8)) {
      *error = "\"" + shown(lib) + "\" is not a valid library name.";
      return false;
    }
  }
  if (!valid_member(member, HOST_NAME_MAX_BYTES)) {
    *error = "\"" + shown(name) + "\" is not a valid data-set name.";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_lib_mutex);
    if (upper(lib) == "WORK") {
      r->folder = g_work_dir;
    } else {
      auto it = g_libraries.find(upper(lib));
      if (it == g_libraries.end()) {
        *error = "The library " + upper(lib) + " is not assigned.";
        return false;
      }
      r->folder = it->second;
    }
  }
  r->member = member;
  r->display = upper(lib) + "." + upper(member);
  std::string exact = r->folder + "/" + member + ".csv";
  std::string low = r->folder + "/" + lower(member) + ".csv";
  r->path = input && is_file(exact) ? exact : low;
  return true;
}

std::string sidecar_of(const std::string& csv_path) {
  std::string base = csv_path;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".csv") == 0) base.resize(base.size() - 4);
  return base + ".meta.json";
}

// "FILE is also the file that --log names" when the data set's file or
// its sidecar is one that --log or --html writes, else "".
std::string named_output_clash(const Resolved& r) {
  for (const std::string& file : {r.path, sidecar_of(r.path)}) {
    const std::string option = run_output_naming(file);
    if (!option.empty()) return file + " is also the file that " + option + " names";
  }
  return "";
}

}  // namespace

void data_set_work_dir(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_lib_mutex);
  g_work_dir = folder.empty() ? "." : folder;
}

void data_set_path_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_lib_mutex);
  g_path_folder = folder.empty() ? "." : folder;
}

int data_set_libname(const std::string& libref, const std::string& folder, std::string* error) {
  if (!valid_member(libref, 8) || upper(libref) == "WORK") {
    if (error) *error = "\"" + shown(libref) + "\" is not a library name that can be assigned.";
    return 1;
  }
  if (!is_folder(folder)) {
    if (error) *error = "The folder \"" + folder + "\" of library " + upper(libref) + " does not exist.";
    return 2;
  }
  std::lock_guard<std::mutex> lock(g_lib_mutex);
  g_libraries[upper(libref)] = folder;
  return 0;
}

int data_set_threads() {
  double cpus = 1;
  return option_number("CPUCOUNT", &cpus) && cpus >= 1 && cpus <= HOST_MAX_CPUCOUNT ? static_cast<int>(cpus) : 1;
}

HostDataSet* data_set_open_input(const char* name, std::string* error) {
  std::string e;
  Resolved r;
  if (!resolve(name, true, &r, &e)) {
    if (error) *error = one_line(e);
    return nullptr;
  }
  // Kept from the run's named outputs even when refused here.
  run_file_keep(r.path);
  run_file_keep(sidecar_of(r.path));
  if (const std::string clash = named_output_clash(r); !clash.empty()) {
    if (error) *error = one_line(clash + ", which would replace it.");
    return nullptr;
  }
  if (is_folder(r.path)) {
    if (error) *error = one_line("The data set " + r.display + " is a folder (" + r.path + "), not a CSV file.");
    return nullptr;
  }
  if (!is_file(r.path)) {
    if (error) *error = one_line("The data set " + r.display + " does not exist (no file " + r.path + ").");
    return nullptr;
  }
  const int threads = data_set_threads();
  FileText text;
  errno = 0;
  if (!text.read(r.path, threads)) {
    const int why = errno;
    if (error)
      *error = one_line("The data set " + r.display + " cannot be read (" + r.path + ": " +
                        (why != 0 ? std::strerror(why) : "read failed") + ").");
    return nullptr;
  }
  std::string side_path = sidecar_of(r.path), side;
  const bool has_side = is_file(side_path);
  if (has_side && !read_file(side_path, &side)) {
    if (error) *error = one_line("The sidecar " + side_path + " cannot be read.");
    return nullptr;
  }
  auto ds = std::make_unique<HostDataSet>();
  ds->display_name = r.display;
  ds->path = r.path;
  if (!data_set_from_text(ds.get(), r.path, text.view(), has_side ? &side : nullptr, side_path, &e, threads)) {
    if (error) *error = one_line(e);
    return nullptr;
  }
  // An input of the run from now on: no later output may replace it.
  run_input_read(r.path, "the data set " + r.display);
  if (has_side) run_input_read(side_path, "the sidecar of the data set " + r.display);
  return ds.release();
}

HostDataSet* data_set_declare_output(const char* name, std::string* error) {
  std::string e;
  Resolved r;
  if (!resolve(name, false, &r, &e)) {
    if (error) *error = one_line(e);
    return nullptr;
  }
  if (!is_folder(r.folder)) {
    if (error) *error = one_line("The folder " + r.folder + " of the data set " + r.display + " does not exist.");
    return nullptr;
  }
  // A data set of the run whether it is written or refused: no named
  // output replaces what stands there now.
  run_file_keep(r.path);
  run_file_keep(sidecar_of(r.path));
  if (const std::string clash = named_output_clash(r); !clash.empty()) {
    const char* other = clash.find("--log") != std::string::npos ? "log" : "report";
    if (error) *error = one_line(clash + "; the data set " + r.display + " and the " + other + " cannot share it.");
    return nullptr;
  }
  auto* ds = new HostDataSet();
  ds->display_name = r.display;
  ds->path = r.path;
  ds->output = true;
  return ds;
}

int data_set_close(HostDataSet* ds, bool commit, std::string* error) {
  if (ds == nullptr) return 0;
  int rc = 0;
  if (ds->output) rc = writer_finish(ds, commit && !ds->failed, error);
  for (auto& c : ds->columns) {
    // Let go of a binding that a caller left in the variable information.
    if (c->info.binding && c->info.binding->host) {
      binding_drop(c->info.binding);
      c->info.binding = nullptr;
    }
  }
  delete ds;
  return rc;
}

int data_set_set_by(HostDataSet* ds, const std::vector<ByVariable>& by, bool notsorted,
                    std::string* error) {
  if (ds == nullptr || ds->output) {
    if (error) *error = "BY variables need an input data set.";
    return 1;
  }
  for (const ByVariable& b : by) {
    if (data_set_column(ds, b.number) == nullptr) {
      if (error) *error = "BY variable number " + std::to_string(b.number) + " is not in " + ds->display_name + ".";
      return 1;
    }
  }
  ds->by = by;
  ds->notsorted = notsorted;
  ds->group_starts.clear();
  ds->group = -1;
  ds->by_pass = false;
  return 0;
}

int data_set_set_by_names(HostDataSet* ds, const std::vector<std::string>& names,
                          const std::vector<bool>& descending, bool notsorted, std::string* error) {
  if (ds == nullptr) {
    if (error) *error = "BY variables need an input data set.";
    return 1;
  }
  std::vector<ByVariable> by;
  for (size_t k = 0; k < names.size(); ++k) {
    int found = 0;
    for (size_t v = 0; v < ds->columns.size(); ++v)
      if (upper(ds->columns[v]->info.name) == upper(names[k])) found = static_cast<int>(v + 1);
    if (found == 0) {
      if (error) *error = "The BY variable " + shown(names[k]) + " is not in the data set " + ds->display_name + ".";
      return 1;
    }
    by.push_back({found, k < descending.size() && descending[k]});
  }
  return data_set_set_by(ds, by, notsorted, error);
}

std::string data_set_display_name(const HostDataSet* ds) { return ds ? ds->display_name : ""; }
std::string data_set_file(const HostDataSet* ds) { return ds ? ds->path : ""; }
std::string data_set_sidecar(const HostDataSet* ds) { return ds ? sidecar_of(ds->path) : ""; }
bool data_set_failed(const HostDataSet* ds) { return ds && ds->failed; }

}  // namespace halvex
