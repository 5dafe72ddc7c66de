// BY groups: a data set is cut into groups of equal BY values. Unless
// NOTSORTED, consecutive groups must come in the order the BY variables ask
// (ascending, or DESCENDING per variable); the whole data set is checked
// before the first group is handed out, so an unsorted data set yields no
// group at all rather than some results followed by an error.
#include <cstring>

#include "host/data/data_set.h"
#include "host/data/missing_values.h"

namespace halvex {

namespace {

// Compares observation a with b on BY variable `v`: -1, 0, 1.
int compare_on(const HostDataSet* ds, const ByVariable& v, int64_t a, int64_t b) {
  const Column& c = *ds->columns[v.number - 1];
  if (c.info.type == HOST_VAR_NUMERIC) return compare_numeric(c.numbers[a], c.numbers[b]);
  int r = c.texts[a].compare(c.texts[b]);  // trailing blanks are already removed
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::string value_text(const HostDataSet* ds, int number, int64_t row) {
  const Column& c = *ds->columns[number - 1];
  std::string s = formatted_cell(c, row, 0);
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a);
}

std::string key_text(const HostDataSet* ds, int64_t row) {
  std::string s;
  for (const ByVariable& v : ds->by) {
    if (!s.empty()) s += " ";
    s += std::string(ds->columns[v.number - 1]->info.name) + "=" + shown(value_text(ds, v.number, row));
  }
  return s;
}

}  // namespace

bool data_set_compute_groups(HostDataSet* ds) {
  ds->group_starts.clear();
  // One group, the whole data set, even when it is empty: a data set without
  // observations then meets the step that reads it, which says so, BY
  // statement or not.
  if (ds->by.empty() || ds->rows == 0) {
    ds->group_starts = {0, ds->rows};
    return true;
  }
  ds->group_starts.push_back(0);
  for (int64_t r = 1; r < ds->rows; ++r) {
    int order = 0;
    for (const ByVariable& v : ds->by) {
      int c = compare_on(ds, v, r - 1, r);
      if (c != 0) {
        order = v.descending ? -c : c;
        break;
      }
    }
    if (order == 0) continue;
    if (order > 0 && !ds->notsorted) {
      data_set_report(ds, "The data set " + ds->display_name + " is not sorted by the BY variables: " +
                              ds->path + ", line " + std::to_string(ds->row_lines[r]) + " (" +
                              key_text(ds, r) + ") follows line " + std::to_string(ds->row_lines[r - 1]) +
                              " (" + key_text(ds, r - 1) + ").");
      ds->group_starts.clear();
      ds->group_starts.push_back(ds->rows);
      return false;
    }
    ds->group_starts.push_back(r);
  }
  ds->group_starts.push_back(ds->rows);
  return true;
}

std::string data_set_by_line(const HostDataSet* ds) {
  if (ds == nullptr || ds->by.empty() || ds->group < 0 ||
      ds->group + 1 >= static_cast<int64_t>(ds->group_starts.size()) ||
      ds->group_starts[size_t(ds->group)] >= ds->rows)  // the empty group of an empty data set has no values
    return "";
  return key_text(ds, ds->group_starts[size_t(ds->group)]);
}

}  // namespace halvex
