#include "host/core/step_datasets.h"

#include <new>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/core/run_files.h"
#include "host/data/data_services.h"
#include "host/parser/parser_services.h"
#include "hostif/services/variable_services.h"

namespace halvex {
namespace {

struct StepDataSet {
  HostDataSet* ds;
  bool output;
};
std::vector<StepDataSet> g_open;
std::vector<HostDataSet*> g_by_applied;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

HostDataSet* open_for_step(std::string_view name, int mode, std::string& why) {
  if (name.empty()) {
    why = "no data set was named";
    return nullptr;
  }
  std::string n(name);
  HostDataSet* ds = mode == 2 ? data_set_declare_output(n.c_str(), &why) : data_set_open_input(n.c_str(), &why);
  if (ds == nullptr) return nullptr;
  // An output data set is committed over its file and its sidecar: never
  // over either file of an input of the same step, whichever of the two
  // the statement names first.
  for (const StepDataSet& other : g_open) {
    if (other.output == (mode == 2)) continue;
    const HostDataSet* input = mode == 2 ? other.ds : ds;
    const HostDataSet* output = mode == 2 ? ds : other.ds;
    for (const std::string& in : {data_set_file(input), data_set_sidecar(input)}) {
      bool clash = false;
      for (const std::string& out : {data_set_file(output), data_set_sidecar(output)}) clash |= same_file(in, out);
      if (!clash) continue;
      why = in + " is " + (in == data_set_file(input) ? "" : "the sidecar of ") + "the step's input data set " +
            data_set_display_name(input) + "; the output data set " + data_set_display_name(output) +
            " would replace it.";
      data_set_close(ds, false, nullptr);
      return nullptr;
    }
  }
  // Nor over the program or a data set an earlier step read, unless the
  // run wrote that file itself.
  if (mode == 2) {
    for (const std::string& file : {data_set_file(ds), data_set_sidecar(ds)}) {
      const std::string input = run_input_naming(file);
      if (input.empty()) continue;
      why = file + " is " + input + ", an input of this run; the output data set " + data_set_display_name(ds) +
            " would replace it.";
      data_set_close(ds, false, nullptr);
      return nullptr;
    }
  }
  g_open.push_back({ds, mode == 2});
  return ds;
}

// The variables of a data set, in order: (number, name, numeric).
struct VarEntry {
  int number;
  std::string name;
  bool numeric;
};
std::vector<VarEntry> variables_of(HostDataSet* ds) {
  std::vector<VarEntry> out;
  const VariableServices* vs = variable_services();
  if (!vs || !ds) return out;
  for (int k = 1;; ++k) {
    HostVarInfo* info = nullptr;
    if (vs->var_info(ds, k, &info) != 0 || !info) break;
    out.push_back({k, std::string(info->name, size_t(info->name_length)), info->type == HOST_VAR_NUMERIC});
  }
  return out;
}

int find_index(const std::vector<VarEntry>& vars, std::string_view name) {
  std::string u = upper(name);
  for (size_t i = 0; i < vars.size(); ++i)
    if (upper(vars[i].name) == u) return int(i);
  return -1;
}

// Splits "abc12" into "abc" and 12; false without a trailing number.
bool split_numbered(std::string_view s, std::string* stem, long* number) {
  size_t e = s.size();
  while (e > 0 && std::isdigit(static_cast<unsigned char>(s[e - 1]))) --e;
  if (e == s.size() || e == 0 || s.size() - e > 9) return false;
  *stem = upper(s.substr(0, e));
  *number = std::stol(std::string(s.substr(e)));
  return true;
}

// Resolves the nine variable-list forms against the data set's variables.
int resolve(HostDataSet* ds, const VariableListItem& item, std::vector<int32_t>& numbers, std::string& why) {
  // No input data set could be opened: the procedure says so when it reads
  // DATA=, and that comes first; a variable is not "not found" in no data set.
  if (ds == nullptr) return RESOLVE_OK;
  std::vector<VarEntry> vars = variables_of(ds);
  auto not_found = [&](std::string_view n) {
    why = std::string(n);
    return RESOLVE_NOT_FOUND;
  };
  switch (item.form) {
    case 1: {
      int i = find_index(vars, item.first);
      if (i < 0) return not_found(item.first);
      numbers.push_back(vars[size_t(i)].number);
      return RESOLVE_OK;
    }
    case 2: {  // x1-x5: every numbered name of the range must exist
      std::string s1, s2;
      long a, b;
      if (!split_numbered(item.first, &s1, &a) || !split_numbered(item.last, &s2, &b) || s1 != s2 || a > b) {
        why = "the list " + std::string(item.first) + "-" + std::string(item.last) + " is not a numbered range";
        return RESOLVE_INVALID;
      }
      for (long k = a; k <= b; ++k) {
        std::string name = s1 + std::to_string(k);
        int i = find_index(vars, name);
        if (i < 0) return not_found(name);
        numbers.push_back(vars[size_t(i)].number);
      }
      return RESOLVE_OK;
    }
    case 3:
    case 4:
    case 5: {  // a--b, a-NUMERIC-b, a-CHARACTER-b: by position in the data set
      int i = find_index(vars, item.first);
      if (i < 0) return not_found(item.first);
      int j = find_index(vars, item.last);
      if (j < 0) return not_found(item.last);
      if (i > j) {
        why = "in the list " + std::string(item.first) + " to " + std::string(item.last) +
              " the first variable comes after the last";
        return RESOLVE_INVALID;
      }
      for (int k = i; k <= j; ++k) {
        const VarEntry& v = vars[size_t(k)];
        if ((item.form == 4 && !v.numeric) || (item.form == 5 && v.numeric)) continue;
        numbers.push_back(v.number);
      }
      return RESOLVE_OK;
    }
    case 6: {  // prefix:
      std::string p = upper(item.first);
      size_t before = numbers.size();
      for (const VarEntry& v : vars)
        if (upper(v.name).rfind(p, 0) == 0) numbers.push_back(v.number);
      if (numbers.size() == before) return not_found(std::string(item.first) + ":");
      return RESOLVE_OK;
    }
    case 7:
    case 8:
    case 9:
      for (const VarEntry& v : vars)
        if (item.form == 9 || (item.form == 7) == v.numeric) numbers.push_back(v.number);
      return RESOLVE_OK;
    default:
      why = "unknown variable-list form";
      return RESOLVE_INVALID;
  }
}

}  // namespace

void step_datasets_install() {
  parser_set_dataset_opener(open_for_step);
  parser_set_variable_resolver(resolve);
}

bool step_datasets_apply_by(HostDataSet* ds) {
  if (std::find(g_by_applied.begin(), g_by_applied.end(), ds) != g_by_applied.end()) return true;
  g_by_applied.push_back(ds);
  const std::vector<ParsedByVariable>& by = parser_by_variables();
  if (by.empty()) return true;
  std::vector<ByVariable> converted;
  for (const auto& b : by) converted.push_back({b.variable, b.descending});
  std::string error;
  if (data_set_set_by(ds, converted, parser_by_notsorted(), &error) != 0) {
    log_line(LOG_ERROR, error.c_str());
    return false;
  }
  return true;
}

void step_datasets_close_all(bool commit) {
  for (const StepDataSet& s : g_open) {
    std::string error;
    try {
      if (data_set_close(s.ds, commit && s.output, &error) != 0 && !error.empty()) log_line(LOG_ERROR, error.c_str());
    } catch (const std::bad_alloc&) {
      // The step's end goes on; the step is erroneous.
      log_line(LOG_ERROR, "Insufficient memory: a data set of the step could not be closed.");
    }
  }
  g_open.clear();
  g_by_applied.clear();
}

}  // namespace halvex
