// Reading a graph's dynamic variables and cells, shared by the graph
// renderers.
#pragma once
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/host_objects.h"
#include "host/output/value_format.h"

namespace halvex {

inline const DynamicVar* dyn_of(const std::vector<DynamicVar>& list, std::string_view name) {
  for (const DynamicVar& d : list)
    if (d.name == name) return &d;
  return nullptr;
}

// A text dynamic variable, or empty.
inline std::string dyn_text(const std::vector<DynamicVar>& list, std::string_view name) {
  const DynamicVar* d = dyn_of(list, name);
  return d && !d->numeric ? d->text : std::string();
}

// A finite numeric dynamic variable, or `otherwise`.
inline double dyn_number(const std::vector<DynamicVar>& list, std::string_view name, double otherwise) {
  const DynamicVar* d = dyn_of(list, name);
  return d && d->numeric && std::isfinite(d->number) ? d->number : otherwise;
}

inline std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A cell as a coordinate: missing values and values beyond any axis are NaN.
inline double coordinate(double v) { return missing_letter(v) || !std::isfinite(v) || std::fabs(v) > 1e300 ? NAN : v; }

}  // namespace halvex
