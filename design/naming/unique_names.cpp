// Unique column names: a repeated name gets the next counter's digits at its
// end (over its last characters at the length limit).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/naming/column_names.h"
#include "design/naming/name_rules.h"

namespace {

std::string trimmed(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

int decimal_digits(int64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

char* pool_text(HostPool* pool, const std::string& s) {
  auto* t = static_cast<char*>(host_pool_alloc(pool, s.size() + 1, HOST_BLOCK_ZEROED));
  std::memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

}  // namespace

void make_column_names_unique(LevelContext* c) {
  ModelDesign* d = c->design;
  const int total = d->total_columns;
  const int limit = std::min(d->longest_name + decimal_digits(static_cast<int64_t>(total) + 1), COLUMN_NAME_MAX);
  std::map<std::string, int> seen;  // name without trailing blanks -> its counter
  for (int col = 0; col < total; ++col) {
    const std::string own = d->column_names[col] ? d->column_names[col] : "";
    std::string name = trimmed(own.substr(0, limit));
    int counter = 1;
    if (col > 0) {
      for (auto it = seen.find(name); it != seen.end(); it = seen.find(name)) {
        counter = ++it->second;
        std::string digits = std::to_string(counter);
        size_t keep =
            std::min(own.size(), static_cast<size_t>(limit) - std::min(digits.size(), static_cast<size_t>(limit)));
        name = trimmed(own.substr(0, keep)) + digits;
        if (own.size() + digits.size() > static_cast<size_t>(limit)) name = own.substr(0, keep) + digits;
      }
    }
    seen.emplace(name, counter);
    if (name != own) {
      d->column_names[col] = pool_text(c->input->pool, name);
      d->longest_name = std::max<int32_t>(d->longest_name, static_cast<int32_t>(name.size()));
      d->flags2 |= DESIGN2_NAMES_CHANGED;
    }
  }
}
