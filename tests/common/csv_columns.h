// Reads a CSV file written by the host (no quoted commas in the cells the
// tests look at) into its columns by name, each a list of field texts.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace censurv_test {

inline std::map<std::string, std::vector<std::string>> read_csv_columns(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  std::vector<std::string> header;
  char line[4096];
  bool first = true;
  while (std::fgets(line, sizeof line, f)) {
    std::vector<std::string> fields;
    std::string cur;
    for (char* p = line; *p && *p != '\n'; ++p) {
      if (*p == ',') fields.push_back(cur), cur.clear();
      else cur.push_back(*p);
    }
    fields.push_back(cur);
    if (first) header = fields, first = false;
    else
      for (size_t k = 0; k < fields.size() && k < header.size(); ++k) out[header[k]].push_back(fields[k]);
  }
  std::fclose(f);
  return out;
}

}  // namespace censurv_test
