// A levelization worker's trees, per CLASS variable: the formatted text of
// every raw value it met (its raw-value cache) and its levels by formatted
// text. Ordered maps stand in for the host's sorted trees.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WorkerLevel {
  int64_t frequency = 0;  // sum of weights
  int64_t first = 0;      // lowest observation number
  double number = 0;      // numeric: smallest raw value (missing first)
  std::string text;       // character: byte-wise smallest raw value
};

struct WorkerTrees {
  std::vector<std::map<std::string, std::string>> raw;        // raw bytes -> formatted text
  std::vector<std::map<std::string, WorkerLevel>> formatted;  // formatted text -> level
};
